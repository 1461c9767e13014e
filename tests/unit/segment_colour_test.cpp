// YCbCr moved between JPEG's encoding (BT.601, full range) and BT.709
// limited range, the encoding of earlier segments: the colours a player
// shows must be the ones the screenshot holds, and a frame already in
// JPEG's encoding must come out unchanged.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "archive/segment_layout.h"
#include "platform/media/ffmpeg.h"
#include "platform/media/frame_painter.h"
#include "platform/media/jpeg_planes.h"
#include "platform/media/yuv_convert.h"

namespace {

using helper::media::Ycc;
using helper::media::YccConversion;

const YccConversion& toBt709() {
    static const YccConversion conversion(helper::media::kJpegSpace, helper::media::kBt709Space);
    return conversion;
}

struct Rgb {
    double r, g, b;
};

// What a JPEG encoder stores for an RGB colour.
Ycc jpegOf(Rgb c) {
    double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return {static_cast<int>(std::lround(y)),
            static_cast<int>(std::lround(128 + (c.b - y) / 1.772)),
            static_cast<int>(std::lround(128 + (c.r - y) / 1.402))};
}

// What a player shows for a limited-range BT.709 sample.
Rgb shownFrom(Ycc s) {
    double y = (s.y - 16) * 255.0 / 219, cb = (s.cb - 128) * 255.0 / 224,
           cr = (s.cr - 128) * 255.0 / 224;
    return {y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb};
}

}  // namespace

TEST(SegmentColour, ColoursSurviveTheChangeOfMatrixAndRange) {
    const Rgb colours[] = {{0, 0, 0},    {255, 255, 255}, {20, 20, 20},   {255, 0, 0},
                           {0, 255, 0},  {0, 0, 255},     {48, 112, 192}, {240, 200, 40},
                           {32, 56, 64}, {232, 236, 240}, {128, 0, 128},  {0, 128, 128}};
    for (const Rgb& c : colours) {
        Rgb shown = shownFrom(toBt709()(jpegOf(c)));
        // Two 8-bit quantisations and the narrower range: a few levels.
        EXPECT_NEAR(shown.r, c.r, 3.5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(shown.g, c.g, 3.5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(shown.b, c.b, 3.5) << c.r << "," << c.g << "," << c.b;
    }
    // Grey needs no chroma under either matrix: only the range changes.
    for (int v : {0, 20, 128, 255})
        EXPECT_EQ(toBt709()({v, 128, 128}),
                  (Ycc{static_cast<int>(std::lround(16 + v * 219.0 / 255)), 128, 128}));
}

TEST(SegmentColour, PlanesLandInTheirRectangleAndNowhereElse) {
    // An odd-sized picture (its last chroma column and row cover one pixel)
    // placed at (2, 2) of a larger frame.
    auto source = helper::media::paddedFrame(AV_PIX_FMT_YUV420P, 5, 3);
    auto target = helper::media::paddedFrame(AV_PIX_FMT_YUV420P, 10, 8);
    ASSERT_TRUE(source && target);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) source->data[0][y * source->linesize[0] + x] = 40 * x + y;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            source->data[1][y * source->linesize[1] + x] = 60 + 50 * x;
            source->data[2][y * source->linesize[2] + x] = 200 - 60 * y;
        }
    for (int p = 0; p < 3; ++p) std::fill_n(target->data[p], target->linesize[p] * 8, 7);
    toBt709().planes(source.get(), target.get(), 2, 2);

    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            int got = target->data[0][y * target->linesize[0] + x];
            bool inside = x >= 2 && x < 7 && y >= 2 && y < 5;
            if (!inside) {
                EXPECT_EQ(got, 7) << x << "," << y;
                continue;
            }
            int sx = x - 2, sy = y - 2;
            Ycc want = toBt709()({source->data[0][sy * source->linesize[0] + sx],
                                  source->data[1][sy / 2 * source->linesize[1] + sx / 2],
                                  source->data[2][sy / 2 * source->linesize[2] + sx / 2]});
            EXPECT_EQ(got, want.y) << x << "," << y;
        }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
            int cb = target->data[1][y * target->linesize[1] + x];
            int cr = target->data[2][y * target->linesize[2] + x];
            if (!inside) {
                EXPECT_EQ(cb, 7) << x << "," << y;
                EXPECT_EQ(cr, 7) << x << "," << y;
                continue;
            }
            Ycc want = toBt709()({128, source->data[1][(y - 1) * source->linesize[1] + x - 1],
                                  source->data[2][(y - 1) * source->linesize[2] + x - 1]});
            EXPECT_EQ(cb, want.cb) << x << "," << y;
            EXPECT_EQ(cr, want.cr) << x << "," << y;
        }
}

TEST(SegmentColour, JpegsOwnEncodingComesOutUnchanged) {
    const YccConversion same(helper::media::kJpegSpace, helper::media::kJpegSpace);
    for (int y = 0; y < 256; y += 3)
        for (int cb = 0; cb < 256; cb += 5)
            for (int cr = 0; cr < 256; cr += 7)
                ASSERT_EQ(same({y, cb, cr}), (Ycc{y, cb, cr})) << y << "," << cb << "," << cr;
}

TEST(SegmentColour, AScreenshotsPlanesGoIntoTheFrameUnchanged) {
    // Coloured text-like edges, where a change of matrix would cost most.
    const int width = 64, height = 48;
    std::vector<std::uint8_t> rgb(width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(y * width + x) * 3];
            bool stroke = (x / 3 + y / 5) % 4 == 0;
            p[0] = stroke ? 220 : 30 + x, p[1] = stroke ? 40 : 200, p[2] = stroke ? 60 : 4 * y;
        }
    tjhandle compressor = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &bytes, &size,
                          TJSAMP_420, 72, 0),
              0);
    std::vector<std::uint8_t> file(bytes, bytes + size);
    tjFree(bytes);
    tjDestroy(compressor);
    const std::string path = ::testing::TempDir() + "segment_colour.jpg";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(size));
    }
    auto want = helper::media::decodeJpegPlanes(file, width, height);
    ASSERT_TRUE(want);

    // At the frame's size, and centred in a frame twice as wide.
    for (int frameWidth : {width, 2 * width}) {
        auto frame = helper::media::paddedFrame(AV_PIX_FMT_YUV420P, frameWidth, height);
        ASSERT_TRUE(frame);
        helper::media::FramePainter painter(helper::kSegmentBackgroundGrey);
        ASSERT_TRUE(painter.paintFile(frame.get(), path, {width, height}));
        const int left = (frameWidth - width) / 2;
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            for (int y = 0; y < height >> shift; ++y)
                for (int x = 0; x < frameWidth >> shift; ++x) {
                    int got = frame->data[p][y * frame->linesize[p] + x];
                    int sx = x - (left >> shift);
                    if (sx < 0 || sx >= width >> shift)
                        ASSERT_EQ(got, p == 0 ? 20 : 128) << p << ":" << x << "," << y;
                    else
                        ASSERT_EQ(got, want->data[p][y * want->linesize[p] + sx])
                            << p << ":" << x << "," << y;
                }
        }
    }
    std::remove(path.c_str());
}
