// Preparing a band of text at its own scale, and remembering recent bands.
#include <gtest/gtest.h>

#include "text/ocr_band.h"
#include "text/ocr_reuse.h"

using namespace helper::recognition;

namespace {

GreyImage page(int w, int h, std::uint8_t v) {
    return GreyImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h, v)};
}

void fill(GreyImage& g, int x0, int y0, int w, int h, std::uint8_t v) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) g.pixels[std::size_t(y) * g.width + x] = v;
}

Band whole(const GreyImage& g, int inkTop, int inkBottom) {
    return Band{Rect{0, 0, g.width, g.height}, inkTop, inkBottom};
}

int darkest(const GreyImage& g, int x0, int y0, int w, int h) {
    int v = 255;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v = std::min(v, int(g.at(x, y)));
    return v;
}

}  // namespace

TEST(OcrBand, ScaleBringsTextIntoTheRecognisersRange) {
    const std::pair<int, double> cases[] = {{9, 2},  {16, 2},   {17, 1},   {40, 1},
                                            {64, 1}, {96, 0.5}, {120, 0.4}};
    for (auto [height, scale] : cases) EXPECT_DOUBLE_EQ(bandScale(height), scale) << height;
}

TEST(OcrBand, StrokeWidthIsTheTypicalRunAcrossAStroke) {
    GreyImage g = page(200, 60, 255);
    for (int x = 10; x < 190; x += 30) fill(g, x, 5, 7, 50, 0);  // 7 px strokes
    fill(g, 0, 57, 200, 2, 0);                                   // a long rule does not count
    EXPECT_EQ(strokeWidth(g, 50), 7);
    EXPECT_EQ(strokeWidth(page(20, 20, 255), 20), 0);
}

TEST(OcrBand, ThickStrokesOfLargeTextStayInk) {
    // Light-on-dark and dark-on-light letters 100 px tall with 20 px strokes
    // and a 70 px long crossbar: all ink after preparation, background white.
    for (auto [bg, fg] : {std::pair{255, 0}, std::pair{30, 230}}) {
        GreyImage g = page(300, 140, std::uint8_t(bg));
        fill(g, 40, 20, 20, 100, std::uint8_t(fg));
        fill(g, 120, 20, 20, 100, std::uint8_t(fg));
        fill(g, 60, 60, 70, 20, std::uint8_t(fg));
        // The whole picture's box search, with its fixed rule length, took
        // the crossbar's edges for rules; at this size that does not count.
        GreyImage boxes = page(300, 140, 0);
        fill(boxes, 60, 60, 70, 1, 1);
        fill(boxes, 60, 79, 70, 1, 1);
        GreyImage ink = prepareBand(g, boxes.pixels, whole(g, 20, 120));
        const double s = bandScale(100);
        const int m = 8;  // the white margin
        auto at = [&](int x, int y) { return int(ink.at(m + int(x * s), m + int(y * s))); };
        EXPECT_LT(at(50, 70), 100) << bg;   // the middle of a stroke
        EXPECT_LT(at(95, 70), 100) << bg;   // the middle of the crossbar
        EXPECT_LT(at(95, 61), 100) << bg;   // and its edge
        EXPECT_EQ(at(200, 70), 255) << bg;  // background
        EXPECT_EQ(at(90, 30), 255) << bg;
    }
}

TEST(OcrBand, RulesMarkedInThePictureAreErasedAroundAnyText) {
    // A field's sides, marked as box pixels, go; the text between them stays.
    GreyImage g = page(120, 30, 255);
    fill(g, 5, 2, 1, 26, 0);
    fill(g, 110, 2, 1, 26, 0);
    for (int x = 20; x < 90; x += 8) fill(g, x, 8, 2, 14, 0);
    GreyImage boxes = page(120, 30, 0);
    fill(boxes, 5, 2, 1, 26, 1);
    fill(boxes, 110, 2, 1, 26, 1);
    GreyImage ink = prepareBand(g, boxes.pixels, whole(g, 8, 22));
    ASSERT_EQ(ink.width, 2 * 120 + 16);
    EXPECT_EQ(darkest(ink, 8 + 10, 8 + 10, 2, 30), 255);   // the left side
    EXPECT_EQ(darkest(ink, 8 + 220, 8 + 10, 2, 30), 255);  // the right side
    EXPECT_LT(darkest(ink, 8 + 40, 8 + 20, 4, 20), 100);   // a letter stroke
}

TEST(OcrBand, TheEdgeBetweenTwoAreasIsNotInk) {
    // A soft edge between a blue-grey bubble and a white page (what the
    // antialiased corner of a bubble is), and a grey letter on the page.
    GreyImage g = page(60, 30, 255);
    fill(g, 30, 0, 30, 30, 120);
    fill(g, 29, 0, 1, 30, 190);
    fill(g, 10, 10, 2, 10, 190);
    GreyImage edges;
    GreyImage ink = inkOnWhite(g, 2, &edges);
    EXPECT_EQ(darkest(ink, 28, 0, 3, 30), 255);
    EXPECT_LT(darkest(edges, 28, 0, 3, 30), 255);  // kept aside as an edge
    EXPECT_LT(darkest(ink, 10, 10, 2, 10), 200);   // the letter is ink
}

TEST(OcrReuse, BandsAreFoundByTheirPixelsWhereverTheyAre) {
    GreyImage g = page(100, 60, 255);
    fill(g, 10, 5, 20, 10, 0);
    fill(g, 10, 35, 20, 10, 0);  // the same line lower down
    const std::vector<std::uint8_t> none(100 * 20, 0);
    Band top{Rect{0, 0, 100, 20}, 5, 15}, bottom{Rect{0, 30, 100, 20}, 35, 45};
    EXPECT_EQ(bandKey(g, none, top), bandKey(g, none, bottom));
    GreyImage changed = g;
    changed.pixels[std::size_t(40) * 100 + 50] = 254;  // one pixel, one grey level
    EXPECT_NE(bandKey(changed, none, bottom), bandKey(g, none, bottom));
    EXPECT_EQ(bandKey(changed, none, top), bandKey(g, none, top));
    std::vector<std::uint8_t> marked = none;
    marked[std::size_t(10) * 100 + 50] = kForeignMark;  // a pixel to erase there
    EXPECT_NE(bandKey(g, marked, bottom), bandKey(g, none, bottom));
    Band taller{Rect{0, 30, 100, 20}, 34, 45};  // same pixels, other ink rows
    EXPECT_NE(bandKey(g, none, taller), bandKey(g, none, bottom));
}

TEST(OcrReuse, RecentBandsForgetWhatTheLastPicturesDidNotShow) {
    RecentBands recent(2);
    const BandKey a{1, 1}, b{2, 2};
    recent.keep(a, {"alpha"});
    recent.keep(b, {"beta", "gamma"});
    recent.endPicture();
    EXPECT_EQ(recent.find(b), (std::vector<std::string>{"beta", "gamma"}));  // seen again
    recent.endPicture();
    EXPECT_EQ(recent.find(a), std::nullopt);  // not seen in the last two
    EXPECT_EQ(recent.find(b), (std::vector<std::string>{"beta", "gamma"}));
    EXPECT_EQ(recent.size(), 1u);
    for (int i = 0; i < 2; ++i) recent.endPicture();
    EXPECT_EQ(recent.size(), 0u);
}

TEST(OcrReuse, APictureSeenAgainKeepsItsBandsFresh) {
    RecentBands recent(2);
    const BandKey picture{7, 7}, band{1, 1}, other{2, 2};
    recent.keep(band, {"line"});
    recent.keep(other, {"gone"});
    recent.keepPicture(picture, {"line"}, {band});
    for (int i = 0; i < 3; ++i) {
        recent.endPicture();
        EXPECT_EQ(recent.findPicture(picture), (std::vector<std::string>{"line"}));
    }
    EXPECT_EQ(recent.find(band), (std::vector<std::string>{"line"}));
    EXPECT_EQ(recent.find(other), std::nullopt);
    EXPECT_EQ(recent.findPicture(BandKey{8, 8}), std::nullopt);
}
