// unpack, run in a live co-process as the desktop application scrubs
// through segments: exact frames back by position, every failure a plain
// {"ok":false}.
#include <random>

#include "pack_fixtures.h"
#include "platform/images/codecs.h"
#include "platform/media/segment_reader.h"

using namespace segment_fixtures;
using testing_support::Coprocess;
using testing_support::runHelper;

namespace {

const std::string kOk = "{\"ok\":true}", kFailed = "{\"ok\":false}";

void packOrFail(const std::string& out, const std::vector<std::string>& images) {
    std::vector<std::string> args = {"pack", out};
    args.insert(args.end(), images.begin(), images.end());
    auto r = runHelper(args);
    ASSERT_NE(r.out.find("\"frames\""), std::string::npos) << r.out;
}

// The index of the source image the written frame matches best, or -1 when
// it is not even close to any of them. With `around`, only the sources next
// to that index are candidates: a frame from elsewhere matches none of them.
int bestMatch(const std::string& jpeg, const std::vector<helper::Image>& sources,
              double atLeast = 28, int around = -1) {
    helper::Image frame = helper::loadImage(jpeg);
    if (!frame) return -1;
    int best = -1;
    double bestPsnr = 0;
    for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
        if (around >= 0 && std::abs(i - around) > 1) continue;
        double p = psnr(*frame, *sources[i]);
        if (p > bestPsnr) best = i, bestPsnr = p;
    }
    return bestPsnr > atLeast ? best : -1;
}

}  // namespace

TEST(Unpack, EveryIndexGivesBackTheFrameOfThatIndex) {
    TempDir dir;
    const int count = 40;  // two key-frame intervals and a part
    auto screens = makeScreens(dir, count, 320, 240);
    packOrFail(dir / "seg.mov", screens);
    std::vector<helper::Image> sources;
    for (auto& path : screens) sources.push_back(helper::loadImage(path));

    auto info = probe(dir / "seg.mov");
    ASSERT_EQ(info["packets"].size(), std::size_t(count));
    int sinceKey = 0;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(info["packets"][i]["pts"], i);
        bool key = info["packets"][i]["flags"].get<std::string>()[0] == 'K';
        sinceKey = key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 30) << i;
    }

    // In order (decoding forward), then shuffled (seeking both ways), then
    // the same frame twice.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    std::vector<int> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(6));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    order.insert(order.end(), {17, 17});

    Coprocess helper;
    for (int index : order) {
        std::string out = dir / ("frame" + std::to_string(index) + ".jpg");
        ASSERT_EQ(helper.ask({"unpack", dir / "seg.mov", std::to_string(index), out}), kOk)
            << index;
        auto size = helper::imageSize(out);
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, (helper::ImageSize{320, 240}));
        EXPECT_EQ(bestMatch(out, sources, 28, index), index);
    }
    // Outside the frames: nothing is written.
    for (std::string index : {"-1", "40", "41", "9223372036854775807", "x"}) {
        EXPECT_EQ(helper.ask({"unpack", dir / "seg.mov", index, dir / "outside.jpg"}),
                  index == "x" ? kOk : kFailed)  // "x" reads as 0
            << index;
        if (index != "x") {
            EXPECT_EQ(dir.entries().count("outside.jpg"), 0u) << index;
        }
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Unpack, ABackgroundFrameComesOutPlainGrey) {
    TempDir dir;
    auto screens = makeScreens(dir, 1, 320, 240);
    packOrFail(dir / "seg.mov", {screens[0], dir / "missing.jpg"});
    auto r = runHelper({"unpack", dir / "seg.mov", "1", dir / "grey.jpg"});
    EXPECT_EQ(r.out, kOk + "\n");
    helper::Image grey = helper::loadImage(dir / "grey.jpg");
    ASSERT_TRUE(grey);
    for (int y = 0; y < grey->height; y += 7)
        for (int x = 0; x < grey->width; x += 5)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(grey->pixels[y * grey->stride + x * 4 + c], 20, 2) << x << "," << y;
}

TEST(Unpack, ARewrittenSegmentIsReadAnew) {
    TempDir dir;
    auto first = makeScreens(dir, 5, 160, 120, "a", "testsrc");
    auto second = makeScreens(dir, 5, 160, 120, "b", "mandelbrot");
    Coprocess helper;
    packOrFail(dir / "seg.mov", first);
    ASSERT_EQ(helper.ask({"unpack", dir / "seg.mov", "3", dir / "one.jpg"}), kOk);
    packOrFail(dir / "seg.mov", second);
    ASSERT_EQ(helper.ask({"unpack", dir / "seg.mov", "4", dir / "two.jpg"}), kOk);
    std::vector<helper::Image> sources = {helper::loadImage(first[3]),
                                          helper::loadImage(second[4])};
    // Small colourful test patterns lose much to 4:2:0 chroma; the match
    // only has to be clear.
    EXPECT_EQ(bestMatch(dir / "one.jpg", sources, 18), 0);
    EXPECT_EQ(bestMatch(dir / "two.jpg", sources, 18), 1);
    // Gone: the reader lets go of it too.
    std::remove((dir / "seg.mov").c_str());
    EXPECT_EQ(helper.ask({"unpack", dir / "seg.mov", "4", dir / "three.jpg"}), kFailed);
}

TEST(Unpack, WhatIsNotAWholeSegmentGivesOkFalse) {
    TempDir dir;
    auto screens = makeScreens(dir, 6, 320, 240);
    packOrFail(dir / "seg.mov", screens);
    std::string segment = readBytes(dir / "seg.mov");
    writeBytes(dir / "empty.mov", "");
    writeBytes(dir / "photo.mov", readBytes(screens[0]));
    writeBytes(dir / "truncated.mov", segment.substr(0, segment.size() / 2));
    // The frame data overwritten with noise, the index intact.
    std::string damaged = segment;
    std::mt19937 noise(1);
    for (std::size_t i = 64; i < damaged.size() * 3 / 4; ++i)
        damaged[i] = static_cast<char>(noise());
    auto moov = segment.find("moov");
    ASSERT_NE(moov, std::string::npos);
    damaged.replace(moov - 4, std::string::npos, segment.substr(moov - 4));
    writeBytes(dir / "damaged.mov", damaged);

    Coprocess helper;
    for (std::string name :
         {"missing.mov", "empty.mov", "photo.mov", "truncated.mov", "damaged.mov", ""}) {
        EXPECT_EQ(
            helper.ask({"unpack", name.empty() ? dir.path() : dir / name, "1", dir / "out.jpg"}),
            kFailed)
            << name;
        EXPECT_EQ(dir.entries().count("out.jpg"), 0u) << name;
    }
    // The process is still there, and the good segment still reads.
    EXPECT_EQ(helper.ask({"unpack", dir / "seg.mov", "5", dir / "out.jpg"}), kOk);
    // An output path in a missing folder: the frame is read, the write fails.
    EXPECT_EQ(helper.ask({"unpack", dir / "seg.mov", "5", dir / "no/out.jpg"}), kFailed);
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Unpack, OneFrameSegmentsOfEverySizeReadBack) {
    // Widths whose RGBA rows are no multiple of the scaler's vectors: it
    // wrote past the end of the picture and broke the heap.
    TempDir dir;
    Coprocess helper;
    for (auto [width, height] : std::vector<std::pair<int, int>>{
             {2, 2}, {200, 100}, {232, 100}, {250, 100}, {300, 100}, {1662, 1080}, {1001, 777}}) {
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        auto screen = makeScreens(dir, 1, width, height, name);
        packOrFail(dir / (name + ".mov"), screen);
        std::string out = dir / (name + "-out.jpg");
        ASSERT_EQ(helper.ask({"unpack", dir / (name + ".mov"), "0", out}), kOk) << name;
        auto size = helper::imageSize(out);
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(*size, (helper::ImageSize{width / 2 * 2, height / 2 * 2})) << name;
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

namespace {

// A movie made by the ffmpeg tool from a test pattern: `encode` holds the
// encoder options, `frames` the length at one frame per second.
std::string craftedMovie(const TempDir& dir, const std::string& name, const std::string& size,
                         int frames, std::vector<std::string> encode) {
    std::vector<std::string> args = {"-nostdin",  "-v",
                                     "error",     "-y",
                                     "-f",        "lavfi",
                                     "-i",        "testsrc2=s=" + size + ":r=1",
                                     "-frames:v", std::to_string(frames)};
    args.insert(args.end(), encode.begin(), encode.end());
    args.insert(args.end(), {"-video_track_timescale", "1", dir / name});
    auto r = tool("ffmpeg", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / name;
}

}  // namespace

TEST(Unpack, OnlyMoviesThePackerCouldHaveWrittenAreRead) {
    TempDir dir;
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast"};
    // The decoder's own size, not the track's word: a 1984-pixel-wide
    // stream whose sample description claims 1920.
    std::string forged = readBytes(craftedMovie(dir, "wide.mov", "1984x1200", 1, h264));
    auto entry = forged.find("avc1");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_EQ(static_cast<unsigned char>(forged[entry + 28]) << 8 |
                  static_cast<unsigned char>(forged[entry + 29]),
              1984);
    forged[entry + 28] = static_cast<char>(1920 >> 8),
                   forged[entry + 29] = static_cast<char>(1920 & 0xff);
    writeBytes(dir / "forged.mov", forged);
    // One key frame and then only predicted frames, far more than the
    // packer ever writes between key frames.
    craftedMovie(dir, "long.mov", "64x64", 300,
                 {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                  "keyint=1000:min-keyint=1000:scenecut=0"});

    struct Case {
        std::string movie;
        std::string index;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {craftedMovie(dir, "largest.mov", "1920x1200", 1, h264), "0", kOk},
        {craftedMovie(dir, "wider.mov", "1922x1200", 1, h264), "0", kFailed},
        {craftedMovie(dir, "taller.mov", "1920x1202", 1, h264), "0", kFailed},
        {craftedMovie(dir, "mpeg4.mov", "320x240", 2, {"-c:v", "mpeg4"}), "1", kFailed},
        {craftedMovie(dir, "mjpeg.mov", "320x240", 2, {"-c:v", "mjpeg"}), "1", kFailed},
        {dir / "forged.mov", "0", kFailed},
        {dir / "long.mov", "40", kOk},
        {dir / "long.mov", "299", kFailed},
    };
    Coprocess helper;
    for (const auto& c : cases) {
        EXPECT_EQ(helper.ask({"unpack", c.movie, c.index, dir / "out.jpg"}), c.reply)
            << c.movie << " at " << c.index;
        std::remove((dir / "out.jpg").c_str());
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Unpack, FramesWrittenFromTheirPlanesAreAsTrueAsTheRgbaWay) {
    // The JPEG is written straight from the decoded planes; the decoded
    // frame in RGBA (the way other frames still take) is the yardstick, and
    // the planes' JPEG must come as close to it as the JPEG of that RGBA
    // picture does. Segments of odd source sizes, and movies of every
    // colour tag the planes way takes: a wrong matrix or range costs several
    // dB, far more than the margin.
    TempDir dir;
    std::vector<std::string> movies;
    for (auto [width, height] : std::vector<std::pair<int, int>>{{1001, 777}, {250, 100}}) {
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        packOrFail(dir / (name + ".mov"), makeScreens(dir, 3, width, height, name));
        movies.push_back(dir / (name + ".mov"));
    }
    auto h264 = [&](std::vector<std::string> tags) {
        tags.insert(tags.begin(), {"-c:v", "libx264", "-preset", "ultrafast"});
        return tags;
    };
    movies.push_back(craftedMovie(dir, "bt601.mov", "320x240", 3,
                                  h264({"-pix_fmt", "yuv420p", "-colorspace", "smpte170m"})));
    movies.push_back(
        craftedMovie(dir, "full.mov", "320x240", 3,
                     h264({"-pix_fmt", "yuvj420p", "-colorspace", "bt709", "-color_range", "pc"})));
    movies.push_back(
        craftedMovie(dir, "untagged.mov", "320x240", 3, h264({"-pix_fmt", "yuv420p"})));

    for (const std::string& movie : movies) {
        helper::media::SegmentReader planesWay, rgbaWay;
        for (int index = 0; index < 3; ++index) {
            auto planes = planesWay.jpegAt(movie, index, 80);
            auto rgba = rgbaWay.frameAt(movie, index);
            ASSERT_TRUE(planes && rgba) << movie << " " << index;
            auto fromPlanes = helper::images::decodeJpeg(*planes);
            auto fromRgba = helper::images::decodeJpeg(*helper::images::encodeJpeg(*rgba, 80));
            ASSERT_TRUE(fromPlanes && fromRgba);
            EXPECT_GT(psnr(*fromPlanes, *rgba), psnr(*fromRgba, *rgba) - 0.25)
                << movie << " " << index;
        }
    }
}
