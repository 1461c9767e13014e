// JPEG's YCbCr (BT.601, full range) moved into the segment's (BT.709,
// limited range): the colours a player shows must be the ones the
// screenshot holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/media/ffmpeg.h"
#include "platform/media/yuv_convert.h"

namespace {

using helper::media::Ycc;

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
        Rgb shown = shownFrom(helper::media::jpegToSegment(jpegOf(c)));
        // Two 8-bit quantisations and the narrower range: a few levels.
        EXPECT_NEAR(shown.r, c.r, 3.5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(shown.g, c.g, 3.5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(shown.b, c.b, 3.5) << c.r << "," << c.g << "," << c.b;
    }
    // Grey needs no chroma under either matrix: only the range changes.
    for (int v : {0, 20, 128, 255})
        EXPECT_EQ(helper::media::jpegToSegment({v, 128, 128}),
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
    helper::media::convertJpegPlanes(source.get(), target.get(), 2, 2);

    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            int got = target->data[0][y * target->linesize[0] + x];
            bool inside = x >= 2 && x < 7 && y >= 2 && y < 5;
            if (!inside) {
                EXPECT_EQ(got, 7) << x << "," << y;
                continue;
            }
            int sx = x - 2, sy = y - 2;
            Ycc want = helper::media::jpegToSegment(
                {source->data[0][sy * source->linesize[0] + sx],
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
            Ycc want = helper::media::jpegToSegment(
                {128, source->data[1][(y - 1) * source->linesize[1] + x - 1],
                 source->data[2][(y - 1) * source->linesize[2] + x - 1]});
            EXPECT_EQ(cb, want.cb) << x << "," << y;
            EXPECT_EQ(cr, want.cr) << x << "," << y;
        }
}
