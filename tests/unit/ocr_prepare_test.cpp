// Preparing screenshots for the recogniser: grey levels, text of any colour
// on any background turned into dark ink on white, boxes taken away from
// around text, enlargement.
#include <gtest/gtest.h>

#include <algorithm>

#include "text/ocr_buffers.h"
#include "text/ocr_prepare.h"

using namespace helper;
using namespace helper::recognition;

namespace {

// A bitmap of `w` x `h` filled with `rgb`, in the given byte order.
Bitmap filled(int w, int h, std::uint32_t rgb, PixelFormat format = PixelFormat::RGBA) {
    Bitmap b;
    b.width = w;
    b.height = h;
    b.stride = std::size_t(w) * 4;
    b.format = format;
    b.pixels.resize(b.stride * h);
    for (int i = 0; i < w * h; ++i) {
        std::uint8_t* p = &b.pixels[std::size_t(i) * 4];
        std::uint8_t r = rgb >> 16, g = rgb >> 8, bl = rgb;
        p[0] = format == PixelFormat::RGBA ? r : bl;
        p[1] = g;
        p[2] = format == PixelFormat::RGBA ? bl : r;
        p[3] = 255;
    }
    return b;
}

void paint(Bitmap& b, int x0, int y0, int w, int h, std::uint32_t rgb) {
    Bitmap one = filled(1, 1, rgb, b.format);
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            std::copy_n(one.pixels.begin(), 4, b.pixels.begin() + y * b.stride + x * 4);
}

// A crude glyph: a vertical and a horizontal bar crossing, 2 px thick, in a
// 9 x 9 cell at (x, y).
void glyph(Bitmap& b, int x, int y, std::uint32_t rgb) {
    paint(b, x + 3, y, 2, 9, rgb);
    paint(b, x, y + 3, 9, 2, rgb);
}

int darkest(const GreyImage& g, int x0, int y0, int w, int h) {
    int v = 255;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v = std::min(v, int(g.at(x, y)));
    return v;
}

int lightest(const GreyImage& g, int x0, int y0, int w, int h) {
    int v = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v = std::max(v, int(g.at(x, y)));
    return v;
}

}  // namespace

TEST(OcrPrepare, GreyReadsBothByteOrdersAndHonoursStride) {
    for (PixelFormat format : {PixelFormat::RGBA, PixelFormat::BGRA}) {
        Bitmap b = filled(3, 2, 0xff0000, format);  // pure red
        b.stride = 16;                              // a padded row
        b.pixels.assign(b.stride * 2, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                std::uint8_t* p = &b.pixels[y * b.stride + x * 4];
                p[format == PixelFormat::RGBA ? 0 : 2] = 255;
                p[3] = 255;
            }
        GreyImage g = toGrey(b);
        ASSERT_EQ(g.width, 3);
        ASSERT_EQ(g.height, 2);
        for (std::uint8_t v : g.pixels) EXPECT_EQ(v, 77);  // red's luminance weight
    }
}

TEST(OcrPrepare, GreyRefusesABufferShorterThanItsSize) {
    Bitmap b = filled(4, 4, 0xffffff);
    b.pixels.resize(b.pixels.size() - 1);
    EXPECT_EQ(toGrey(b).width, 0);
    EXPECT_EQ(toGrey(Bitmap{}).pixels.size(), 0u);
}

TEST(OcrPrepare, TextOfAnyThemeBecomesDarkInkOnWhite) {
    struct Theme {
        const char* name;
        std::uint32_t background, text;
    };
    const Theme themes[] = {
        {"dark on light", 0xffffff, 0x202020},
        {"light on dark", 0x1e1e1e, 0xd4d4d4},
        {"white on blue", 0x3b82f6, 0xffffff},
        {"grey on grey", 0x808080, 0x202020},
    };
    for (const Theme& t : themes) {
        Bitmap b = filled(40, 20, t.background);
        glyph(b, 5, 5, t.text);
        glyph(b, 20, 5, t.text);
        GreyImage ink = inkOnWhite(toGrey(b));
        EXPECT_LT(darkest(ink, 5, 5, 9, 9), 90) << t.name;
        EXPECT_EQ(lightest(ink, 0, 0, 40, 3), 255) << t.name;   // background above
        EXPECT_EQ(lightest(ink, 31, 0, 9, 20), 255) << t.name;  // and to the right
    }
}

TEST(OcrPrepare, RegionsOfDifferentPolarityInOnePicture) {
    // A white page with dark text, and a blue bubble with white text on it:
    // both texts become ink, both backgrounds white, and the bubble's own
    // edges leave no bar (only specks at its very corners).
    Bitmap b = filled(80, 40, 0xffffff);
    glyph(b, 4, 15, 0x202020);
    paint(b, 30, 5, 45, 30, 0x3b82f6);
    glyph(b, 40, 15, 0xffffff);
    GreyImage ink = inkOnWhite(toGrey(b));
    EXPECT_LT(darkest(ink, 4, 15, 9, 9), 90);
    EXPECT_LT(darkest(ink, 40, 15, 9, 9), 90);
    EXPECT_EQ(lightest(ink, 55, 8, 15, 24), 255);  // inside the bubble
    EXPECT_GT(darkest(ink, 28, 8, 4, 24), 200);    // along its left edge
    EXPECT_GT(darkest(ink, 34, 3, 38, 4), 200);    // and its top edge
}

TEST(OcrPrepare, BoxesAroundTextAreErasedButNotTheText) {
    // A field: 1 px border, 60 x 16, with a glyph inside; a separate long
    // underline-free glyph outside; a short dash that is not a rule.
    GreyImage g{100, 30, std::vector<std::uint8_t>(100 * 30, 255)};
    auto set = [&](int x, int y) { g.pixels[y * 100 + x] = 0; };
    for (int x = 10; x < 70; ++x) set(x, 5), set(x, 21);
    for (int y = 5; y < 22; ++y) set(10, y), set(69, y);
    for (int y = 9; y < 18; ++y) set(20, y);   // a letter stroke inside
    for (int x = 80; x < 90; ++x) set(x, 12);  // a dash outside
    removeBoxes(g);
    EXPECT_EQ(g.at(40, 5), 255);
    EXPECT_EQ(g.at(40, 21), 255);
    EXPECT_EQ(g.at(10, 12), 255);
    EXPECT_EQ(g.at(69, 12), 255);
    EXPECT_EQ(g.at(20, 12), 0);
    EXPECT_EQ(g.at(85, 12), 0);
}

TEST(OcrPrepare, WholePicturePassesGiveTheSameResultOnAnyNumberOfThreads) {
    // Threads take stripes of rows or columns; everything here crosses the
    // seams: a box whose sides and corners straddle the middle column, text
    // on the middle rows, a bubble, and a tall gradient (no flat pixel for
    // many rows, so the nearest background lies in another stripe).
    Bitmap b = filled(97, 61, 0xffffff);
    paint(b, 30, 10, 40, 1, 0x000000);
    paint(b, 30, 40, 40, 1, 0x000000);
    paint(b, 30, 10, 1, 31, 0x000000);
    paint(b, 69, 10, 1, 31, 0x000000);
    glyph(b, 44, 26, 0x202020);
    glyph(b, 52, 30, 0x202020);
    paint(b, 5, 45, 25, 12, 0x3b82f6);
    glyph(b, 10, 47, 0xffffff);
    for (int y = 2; y < 58; ++y) paint(b, 85, y, 6, 1, std::uint32_t(y * 4) * 0x010101);
    const GreyImage grey = toGrey(b);
    GreyImage edges1;
    GreyImage ink1 = inkOnWhite(grey, 2, &edges1, 1);
    std::vector<std::uint8_t> erased1;
    removeBoxes(ink1, 32, &erased1, 1);
    EXPECT_EQ(ink1.at(50, 10), 255);  // the box went
    EXPECT_LT(ink1.at(47, 30), 128);  // the text stayed
    for (int workers : {2, 3, 5}) {
        EXPECT_EQ(toGrey(b, workers).pixels, grey.pixels) << workers;
        GreyImage edges;
        GreyImage ink = inkOnWhite(grey, 2, &edges, workers);
        EXPECT_EQ(edges.pixels, edges1.pixels) << workers;
        std::vector<std::uint8_t> erased;
        removeBoxes(ink, 32, &erased, workers);
        EXPECT_EQ(ink.pixels, ink1.pixels) << workers;
        EXPECT_EQ(erased, erased1) << workers;
    }
}

TEST(OcrPrepare, PicturePassesGiveTheSameResultInBuffersKeptFromAnotherPicture) {
    // Large enough for the passes' planes to be kept between pictures.
    auto passes = [](const Bitmap& b) {
        GreyImage grey = toGrey(b, 2), edges;
        GreyImage ink = inkOnWhite(grey, 2, &edges, 2);
        std::vector<std::uint8_t> erased;
        removeBoxes(ink, 32, &erased, 2);
        std::vector<std::vector<std::uint8_t>> planes = {grey.pixels, ink.pixels, edges.pixels,
                                                         erased};
        for (auto* plane : {&grey.pixels, &ink.pixels, &edges.pixels, &erased})
            keepBuffer(std::move(*plane));
        return planes;
    };
    Bitmap light = filled(1200, 1000, 0xffffff), dark = filled(1200, 1000, 0x202830);
    for (int y = 40; y < 960; y += 60) {
        paint(light, 100, y, 900, 1, 0x000000);  // rules, and text between them
        glyph(light, 200 + y / 3, y + 20, 0x303030);
        paint(dark, 50 + y, y, 40, 30, 0xe0e0e0);
        glyph(dark, 500, y + 10, 0xf0f0f0);
    }
    const auto first = passes(light);
    EXPECT_GT(keptBufferBytes(), 0u);
    passes(dark);
    EXPECT_EQ(passes(light), first);
    EXPECT_LE(keptBufferBytes(), std::size_t{32} << 20);
}

TEST(OcrPrepare, EnlargeKeepsFlatAreasAndDoublesTheSize) {
    GreyImage g{3, 2, {0, 0, 255, 0, 0, 255}};
    GreyImage big = enlarge(g, 2);
    ASSERT_EQ(big.width, 6);
    ASSERT_EQ(big.height, 4);
    EXPECT_EQ(big.at(0, 0), 0);
    EXPECT_EQ(big.at(5, 3), 255);
    EXPECT_GT(big.at(3, 1), 0);  // the edge is interpolated
    EXPECT_LT(big.at(3, 1), 255);
    EXPECT_EQ(enlarge(g, 1).pixels, g.pixels);
}
