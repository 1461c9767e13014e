// Small files that declare huge pictures, through the real binary: ocr and
// pack decode no more than the result needs, in bounded time and memory
// (bounds loose enough for a loaded two-core machine; each had cost
// seconds and gigabytes).
#include <gif_lib.h>
#include <sys/resource.h>

#include <chrono>

#include "pack_fixtures.h"

using namespace segment_fixtures;
using testing_support::runHelper;

namespace {

// A GIF of one 8 x 8 frame on a declared logical screen of 16384 x 16384.
std::string gifOnHugeScreen() {
    std::string bytes;
    auto append = [](GifFileType* gif, const GifByteType* data, int length) {
        static_cast<std::string*>(gif->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return length;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, append, &error);
    GifColorType colours[2] = {{0, 0, 0}, {250, 250, 250}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, 16384, 16384, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, 8, 8, false, nullptr);
    GifPixelType row[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    for (int y = 0; y < 8; ++y) EGifPutLine(gif, row, 8);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// A small JPEG whose frame header is changed to declare 16384 x 16384: the
// coded data covers one block row of the real picture only.
std::string jpegDeclaringHugeSize(const TempDir& dir) {
    auto bitmap = std::make_shared<helper::Bitmap>();
    bitmap->width = 16, bitmap->height = 16, bitmap->stride = 64;
    bitmap->pixels.assign(64 * 16, 200);
    EXPECT_TRUE(helper::writeJPEG(bitmap, dir / "small.jpg", 0.72));
    std::string bytes = readBytes(dir / "small.jpg");
    auto sof = bytes.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    bytes[sof + 5] = bytes[sof + 7] = '\x40';  // height and width 0x4000
    bytes[sof + 6] = bytes[sof + 8] = '\x00';
    return bytes;
}

struct Measured {
    std::string out;
    double seconds = 0;
    long peakMegabytes = 0;  // the largest child so far; each test runs alone
};

Measured measure(const std::vector<std::string>& args) {
    auto start = std::chrono::steady_clock::now();
    auto result = runHelper(args);
    Measured m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    m.out = result.out;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    m.peakMegabytes = usage.ru_maxrss / 1024;
    return m;
}

}  // namespace

TEST(ImageBombs, OcrAndPackDecodeNoMoreThanTheyNeed) {
    TempDir dir;
    writeBytes(dir / "screen.gif", gifOnHugeScreen());
    writeBytes(dir / "huge.jpg", jpegDeclaringHugeSize(dir));
    ASSERT_LT(readBytes(dir / "huge.jpg").size(), 1000u);

    // The GIF is its 8 x 8 frame; the JPEG cannot hold what it declares.
    auto packed = measure({"pack", dir / "seg.mov", dir / "screen.gif"});
    EXPECT_EQ(nlohmann::json::parse(packed.out),
              (nlohmann::json{{"frames", 1}, {"width", 8}, {"height", 8}}));
    auto withJpeg = measure({"pack", dir / "seg2.mov", dir / "screen.gif", dir / "huge.jpg"});
    EXPECT_EQ(nlohmann::json::parse(withJpeg.out),
              (nlohmann::json{{"frames", 2}, {"width", 8}, {"height", 8}}));
    for (const char* name : {"screen.gif", "huge.jpg"}) {
        auto read = measure({"ocr", dir / name});
        EXPECT_EQ(read.out, "\n") << name;
        EXPECT_LT(read.seconds, 10.0) << name;
    }
    EXPECT_LT(packed.seconds, 10.0);
    EXPECT_LT(withJpeg.seconds, 10.0);
    auto peak = measure({"ocr"}).peakMegabytes;
    EXPECT_LT(peak, 600) << "MB at the largest";
}
