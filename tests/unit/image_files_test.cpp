// Image files: JPEG writing and reading of every supported format, checked
// against pictures made by independent encoders (the ffmpeg tool, libheif).
#include <libheif/heif.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "capture/image.h"
#include "support/process.h"
#include "support/scratch_dir.h"

using helper::Bitmap;
using helper::Image;
using helper::ImageSize;
using helper::imageSize;
using helper::loadImage;
using helper::PixelFormat;
using helper::writeJPEG;

namespace {

using TempDir = testing_support::ScratchDir;
using testing_support::readBytes;
using testing_support::writeBytes;

// A picture with edges and colours, so a wrong channel order or row stride
// shows up as a large difference.
Image pattern(int width, int height, PixelFormat format = PixelFormat::RGBA) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    // The 8 extra bytes catch code that takes a row to be width * 4 bytes long: at width 67 a row
    // is 276 bytes, not 268, and such code would drift further with every row.
    bitmap->stride = static_cast<std::size_t>(width) * 4 + 8;  // padded rows
    bitmap->format = format;
    bitmap->pixels.assign(bitmap->stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bitmap->pixels[static_cast<std::size_t>(y) * bitmap->stride +
                                              static_cast<std::size_t>(x) * 4];
            // Red changes between left and right, green between top and bottom, and blue is
            // constant, so the picture has four differently coloured quarters and a mirrored or
            // flipped result differs from it.
            std::uint8_t r = x < width / 2 ? 230 : 20, g = y < height / 2 ? 200 : 40, b = 90;
            // Only the places of red and blue depend on the format; green and alpha sit at the
            // same index in both.
            p[0] = format == PixelFormat::RGBA ? r : b;
            p[1] = g;
            p[2] = format == PixelFormat::RGBA ? b : r;
            p[3] = 255;
        }
    return bitmap;
}

// Mean absolute difference over the RGB channels of two same-size images.
double meanDifference(const Bitmap& a, const Bitmap& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // The EXPECT lines above record a failure but do not stop, so this return keeps the loops from
    // reading outside the smaller image. The huge value also fails the caller's own limit.
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                auto channel = [&](const Bitmap& m) {
                    // Maps channel c, counted as red, green, blue, to its byte. In BGRA red (0) is
                    // at 2 and blue (2) at 0, so images of different formats can be compared.
                    // Alpha is left out.
                    int k = m.format == PixelFormat::RGBA ? c : 2 - c;
                    return m.pixels[static_cast<std::size_t>(y) * m.stride +
                                    static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(k)];
                };
                // The bytes are promoted to int before the subtraction, so a negative difference
                // does not wrap.
                sum += std::abs(channel(a) - channel(b));
            }
    return sum / (a.width * a.height * 3.0);
}

// Runs the tool with options that suit a test: it does not read standard input, prints only errors
// and overwrites an existing output without asking. Gives the exit status, where 0 is success. The
// output path belongs last in args, since ffmpeg applies options to the file that follows them.
int ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::runProgram(argv).status;
}

// Two one-second frames, red then blue, for the first-image rule.
const char kRedThenBlue[] =
    "color=c=red:s=40x30:d=1:r=1[a];color=c=blue:s=40x30:d=1:r=1[b];[a][b]concat=n=2";

// Encodes with libheif directly, so that the reader is checked against a file our own code did not
// make. The source must be RGBA, because its rows are copied without reordering channels.
void writeHeif(const Bitmap& source, const std::string& path, heif_compression_format format) {
    heif_context* context = heif_context_alloc();
    heif_image* image = nullptr;
    heif_image_create(source.width, source.height, heif_colorspace_RGB,
                      heif_chroma_interleaved_RGBA, &image);
    heif_image_add_plane(image, heif_channel_interleaved, source.width, source.height, 8);
    // libheif chooses the row length of its plane, and the source has padded rows, so the copy
    // goes row by row, each side advancing by its own stride.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < source.height; ++y)
        std::memcpy(plane + y * stride, source.pixels.data() + y * source.stride,
                    static_cast<std::size_t>(source.width) * 4);
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, format, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoder_set_parameter(encoder, "log-level", "none");
    // The image has to be filled before this call, and the encoded result stays in the context
    // until it is written to the file below.
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_context_write_to_file(context, path.c_str());
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
}

// Two TIFF pages of the same size, red then blue.
void writeTwoPageTiff(const std::string& path) {
    // Both pages go through one open handle, and each pass of the loop produces one complete page.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    for (int page = 0; page < 2; ++page) {
        const int w = 16, h = 8;
        // The tags describe the current page only. TIFFWriteDirectory starts a new, blank
        // directory, so they are set again for the second page.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        std::uint8_t row[w * 3];
        for (int x = 0; x < w; ++x) {
            // Contiguous layout stores red, green and blue of a pixel side by side, so pixel x
            // starts at byte 3 * x.
            row[x * 3] = page == 0 ? 255 : 0;
            row[x * 3 + 1] = 0;
            row[x * 3 + 2] = page == 0 ? 0 : 255;
        }
        for (int y = 0; y < h; ++y) TIFFWriteScanline(tiff, row, static_cast<std::uint32_t>(y), 0);
        // Finishes this page; without it the second pass would write over the same page instead of
        // adding one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// A white page of one strip as libtiff writes it with `compression`: as
// small as a real file of that size gets (1 bit a pixel for fax codes).
void writeWhiteTiff(const std::string& path, int w, int h, std::uint16_t compression) {
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, fax ? 1 : 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fax ? (w + 7) / 8 : w * 3),
                                  fax ? 0 : 255);
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    TIFFClose(tiff);
}

// GoogleTest builds a new fixture for each test, so every test has its own directory and entries()
// can be compared with the exact set of names the test made.
class ImageFiles : public ::testing::Test {
  protected:
    TempDir dir;
};

}  // namespace

TEST_F(ImageFiles, WriteJPEGKeepsSizeAndPixelsInEitherByteOrder) {
    for (PixelFormat format : {PixelFormat::RGBA, PixelFormat::BGRA}) {
        // 67 by 41 is no multiple of the 8-pixel JPEG block in either direction, so the partly
        // filled blocks at the right and bottom edges are covered as well.
        for (auto [w, h] : {std::pair{2, 2}, std::pair{67, 41}}) {
            Image image = pattern(w, h, format);
            std::string path = dir / "shot.jpg";
            ASSERT_TRUE(writeJPEG(image, path, 0.8));
            Image back = loadImage(path);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->width, w);
            EXPECT_EQ(back->height, h);
            // At 2 by 2 each pixel is a quarter of its own colour, which lossy coding may blend,
            // so only the size is checked there.
            if (w > 2) {
                // Swapped red and blue would be off by 140 on the left half and 70 on the right in
                // two of three channels, a mean of about 70, far above this limit.
                EXPECT_LT(meanDifference(*image, *back), 6.0);
            }
        }
    }
}

TEST_F(ImageFiles, WriteJPEGUsesTheNameAsGivenAndReplacesAnEarlierFile) {
    for (std::string name : {"frame.png", "noextension", "a.jpg"}) {
        std::string path = dir / name;
        // Something is already at the path, so each write has to replace it; a result that kept or
        // appended to the old bytes would not start with the JPEG marker.
        writeBytes(path, "earlier contents");
        ASSERT_TRUE(writeJPEG(pattern(8, 8), path, 0.72)) << name;
        // Every JPEG file begins with these three bytes. The check covers "frame.png" too: the
        // name does not choose the format.
        EXPECT_EQ(readBytes(path).substr(0, 3), "\xFF\xD8\xFF") << name;
    }
    // The temporary file of each write is gone.
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"frame.png", "noextension", "a.jpg"}));
}

TEST_F(ImageFiles, WriteJPEGFailsWithoutLeavingAnything) {
    // The parent directory does not exist, and the write must not create it, as the listing at the
    // end shows.
    EXPECT_FALSE(writeJPEG(pattern(4, 4), dir / "missing/shot.jpg", 0.72));
    EXPECT_FALSE(writeJPEG(nullptr, dir / "null.jpg", 0.72));
    // A default Bitmap stands for a picture without pixels, which is refused just like a null one.
    EXPECT_FALSE(writeJPEG(std::make_shared<Bitmap>(), dir / "empty.jpg", 0.72));
    mkdir((dir / "taken").c_str(), 0755);
    EXPECT_FALSE(writeJPEG(pattern(4, 4), dir / "taken", 0.72));  // a directory
    // The directory that was in the way is still there, and none of the five failed calls left a
    // target or temporary file.
    EXPECT_EQ(dir.entries(), std::set<std::string>{"taken"});
}

TEST_F(ImageFiles, LoadImageReadsEveryFormatByItsContents) {
    // Reference pixels from a lossless PNG of the same source.
    ASSERT_EQ(
        ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=1", "-frames:v", "1", dir / "ref.png"}), 0);
    // The reference passes through loadImage as well, so the cases below measure how far each
    // format strays from the PNG result.
    Image reference = loadImage(dir / "ref.png");
    ASSERT_TRUE(reference);
    struct Case {
        std::string name;
        std::vector<std::string> options;
        double tolerance;  // mean absolute difference per channel
    };
    // Lossless formats get a tolerance of nearly zero, lossy ones enough for their coding loss.
    // The last case puts PNG data under a .jpg name, so a loader that went by the extension would
    // fail.
    const std::vector<Case> cases = {
        {"a.jpg", {}, 8},
        {"a.bmp", {}, 0.01},
        {"a.tiff", {}, 0.01},
        {"a.gif", {}, 12},  // 256-colour palette
        {"a.webp", {"-lossless", "1"}, 0.01},
        {"lossy.webp", {"-quality", "90"}, 16},  // 4:2:0 chroma on sharp edges
        {"png-named.jpg", {"-f", "image2", "-c:v", "png"}, 0.01},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f",        "lavfi", "-i", "testsrc=s=64x48:r=1",
                                         "-frames:v", "1"};
        // The options go after the input and before the output path, so that ffmpeg applies them
        // to the output.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / c.name);
        ASSERT_EQ(ffmpeg(args), 0) << c.name;
        Image image = loadImage(dir / c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_LE(meanDifference(*reference, *image), c.tolerance) << c.name;
        EXPECT_EQ(imageSize(dir / c.name), (ImageSize{64, 48})) << c.name;
    }
}

TEST_F(ImageFiles, LoadImageReadsHeicAndAvif) {
    Image source = pattern(64, 48);
    for (auto [name, format] :
         {std::pair{"a.heic", heif_compression_HEVC}, std::pair{"a.avif", heif_compression_AV1}}) {
        // Whether libheif can encode a format depends on how it was built and which plugins are
        // installed. Where it cannot, nothing is checked for that format.
        if (!heif_have_encoder_for_format(format)) continue;
        // The source is made in the default RGBA format, as writeHeif needs.
        writeHeif(*source, dir / name, format);
        Image image = loadImage(dir / name);
        ASSERT_TRUE(image) << name;
        EXPECT_LT(meanDifference(*source, *image), 8.0) << name;
        EXPECT_EQ(imageSize(dir / name), (ImageSize{64, 48})) << name;
    }
}

TEST_F(ImageFiles, LoadImageGivesTheFirstOfSeveralImages) {
    for (std::string name : {"two.gif", "two.webp"}) {
        // Both formats store the two frames as an animation here, with -loop 0 meaning that it
        // repeats endlessly.
        ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", kRedThenBlue, "-loop", "0", dir / name}), 0);
    }
    writeTwoPageTiff(dir / "two.tiff");
    for (std::string name : {"two.gif", "two.webp", "two.tiff"}) {
        Image image = loadImage(dir / name);
        ASSERT_TRUE(image) << name;
        // The centre of the 40 by 30 frames is row 15, column 20: 15 strides plus 80 bytes into
        // the pixels.
        const std::uint8_t* centre =
            &image->pixels[static_cast<std::size_t>(image->height / 2) * image->stride +
                           static_cast<std::size_t>(image->width / 2) * 4];
        // Reading red at index 0 and blue at index 2 also requires loadImage to deliver RGBA for
        // these formats.
        EXPECT_GT(centre[0], 200) << name;  // red, not the blue second image
        EXPECT_LT(centre[2], 60) << name;
    }
}

// An even page is what codecs shrink most; the decoder's check that the data
// can fill the declared picture must never refuse one.
TEST_F(ImageFiles, LoadImageReadsAWidePlainPageAtEveryTiffCompression) {
    const int w = 7680, h = 1080;
    for (std::uint16_t compression :
         {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
          COMPRESSION_ZSTD, COMPRESSION_LZMA, COMPRESSION_JPEG, COMPRESSION_CCITTFAX3,
          COMPRESSION_CCITTFAX4}) {
        const std::string path = dir / ("page-" + std::to_string(compression) + ".tif");
        writeWhiteTiff(path, w, h, compression);
        Image image = loadImage(path);
        if (!image) {
            ADD_FAILURE() << compression << ": " << readBytes(path).size() << " bytes refused";
            continue;
        }
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
        const std::uint8_t* last = &image->pixels[(h - 1) * image->stride + (w - 1) * 4];
        EXPECT_GT(last[0], 250) << compression;
        EXPECT_GT(last[2], 250) << compression;
    }
}

TEST_F(ImageFiles, LoadImageGivesNothingForWhatIsNotAnImage) {
    ASSERT_EQ(
        ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=1", "-frames:v", "1", dir / "whole.png"}),
        0);
    std::string png = readBytes(dir / "whole.png");
    ASSERT_EQ(writeJPEG(pattern(64, 48), dir / "whole.jpg", 0.72), true);
    std::string jpeg = readBytes(dir / "whole.jpg");
    writeBytes(dir / "empty.png", "");
    writeBytes(dir / "text.jpg", "just some text, not an image at all");
    // The PNG signature (8 bytes) and the IHDR chunk (25) end at byte 33, so 40 bytes give a valid
    // size but no pixel data.
    writeBytes(dir / "header-only.png", png.substr(0, 40));
    writeBytes(dir / "signature-only.jpg", jpeg.substr(0, 4));
    writeBytes(dir / "cut.gif", "GIF89a\x40\x00\x30\x00");
    mkdir((dir / "folder.png").c_str(), 0755);
    for (std::string name : {"absent.png", "empty.png", "text.jpg", "header-only.png",
                             "signature-only.jpg", "cut.gif", "folder.png"}) {
        EXPECT_FALSE(loadImage(dir / name)) << name;
    }
    // The cut files are not in this list. The 40-byte PNG, for one, still holds its width and
    // height, so a size may be found where no picture can be loaded.
    for (std::string name : {"absent.png", "empty.png", "text.jpg", "folder.png"})
        EXPECT_FALSE(imageSize(dir / name)) << name;
}

// Found by fuzzing: BMP files of 54 to 113 bytes whose headers claim a pixel
// offset near 4 GiB, a huge palette or millions of pixels made the BMP
// loader or the conversion allocate gigabytes.
TEST_F(ImageFiles, LoadImageRefusesForgedBmpHeaders) {
    for (std::string name :
         {"bmp-offset-past-end-1.bmp", "bmp-offset-past-end-2.bmp", "bmp-forged-header-3.bmp",
          "bmp-forged-header-4.bmp", "bmp-forged-header-5.bmp", "bmp-forged-header-6.bmp"}) {
        // These files are stored in the source tree, so the path is built from the source
        // directory and does not depend on where the test is run.
        std::string path = std::string(HELPER_SOURCE_DIR) + "/tests/fixtures/images/" + name;
        EXPECT_FALSE(loadImage(path)) << name;
    }
}

TEST_F(ImageFiles, ARelativePathIsTakenFromTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the test ends.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The result is kept and checked only after the way back. An ASSERT that failed here would
    // return at once and leave later tests in this directory.
    bool written = writeJPEG(pattern(6, 4), "relative.jpg", 0.72);
    Image back = loadImage("relative.jpg");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 6);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"relative.jpg"});
}
