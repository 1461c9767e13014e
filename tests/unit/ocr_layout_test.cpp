// Finding the panels of a screen and the bands of text lines in a panel.
#include <gtest/gtest.h>

#include "text/ocr_layout.h"

using namespace helper::recognition;

namespace {

GreyImage page(int w, int h, std::uint8_t v) {
    return GreyImage{w, h, std::vector<std::uint8_t>(std::size_t(w) * h, v)};
}

void fill(GreyImage& g, int x0, int y0, int w, int h, std::uint8_t v) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) g.pixels[std::size_t(y) * g.width + x] = v;
}

// Word-like marks: short dark bars with gaps, `rows` tall, across [x0, x1).
void words(GreyImage& g, int x0, int x1, int y, int rows) {
    for (int x = x0; x + 3 < x1; x += 7) fill(g, x, y, 3, rows, 30);
}

}  // namespace

TEST(OcrLayout, PanelsAreCutAlongBoundariesThatRunAllTheWayAcross) {
    // A top bar with a separator line under it, then a sidebar (its own
    // shade), a main page and a right column split off by a 1 px line. Text
    // crosses nothing: a row of words spanning the main page and the right
    // column's edge region does not count as a boundary.
    GreyImage g = page(400, 200, 255);
    fill(g, 0, 0, 400, 30, 220);    // top bar
    fill(g, 0, 30, 400, 1, 150);    // its separator
    fill(g, 0, 31, 100, 169, 40);   // dark sidebar
    fill(g, 300, 31, 1, 169, 150);  // separator before the right column
    for (int y = 40; y < 190; y += 20) words(g, 110, 290, y, 8);
    words(g, 10, 390, 8, 10);  // the top bar's text runs across everything
    std::vector<Rect> panels = findPanels(g);
    const std::vector<Rect> expected = {
        {0, 0, 400, 30}, {0, 31, 100, 169}, {100, 31, 200, 169}, {301, 31, 99, 169}};
    EXPECT_EQ(panels, expected);
    // A picture without boundaries is one panel.
    EXPECT_EQ(findPanels(page(50, 40, 255)), (std::vector<Rect>{{0, 0, 50, 40}}));
    EXPECT_TRUE(findPanels(GreyImage{}).empty());
}

TEST(OcrLayout, BandsSplitAtBlankRowsAndKeepDotsWithTheirLine) {
    GreyImage ink = page(200, 200, 255);
    GreyImage edges = page(200, 200, 255);
    words(ink, 10, 190, 20, 12);   // line 1: rows 20..31
    words(ink, 10, 190, 40, 12);   // line 2: rows 40..51
    fill(ink, 50, 70, 4, 6, 0);    // the dot over a tall letter, rows 70..75
    fill(ink, 50, 80, 4, 40, 0);   // the letter, rows 80..119
    fill(ink, 120, 150, 3, 2, 0);  // a speck: too small for text
    // Edges alone make a band only where they are many in a row.
    for (int x = 10; x < 190; x += 5) fill(edges, x, 170, 2, 10, 0);
    fill(edges, 100, 130, 3, 5, 0);
    std::vector<Band> bands = findBands(ink, edges, Rect{0, 0, 200, 200});
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_EQ(bands[0].inkTop, 20);
    EXPECT_EQ(bands[0].inkBottom, 32);
    EXPECT_EQ(bands[1].inkTop, 40);
    EXPECT_EQ(bands[2].inkTop, 70);  // the dot joined its letter
    EXPECT_EQ(bands[2].inkBottom, 120);
    EXPECT_EQ(bands[3].inkTop, 170);
    // Margins stay within half the gap to the neighbours.
    EXPECT_GE(bands[0].crop.y + bands[0].crop.height, 32);
    EXPECT_LE(bands[0].crop.y + bands[0].crop.height, 36);
    EXPECT_GE(bands[1].crop.y, 36);
    EXPECT_EQ(bands[0].crop.width, 200);
}

TEST(OcrLayout, ItemsFarApartOnARowAreCellsOfTheirOwn) {
    // A title at the left of a bar, a clock at its right end: two bands,
    // left to right; words a few text heights apart stay one band.
    GreyImage ink = page(900, 40, 255);
    GreyImage edges = page(900, 40, 255);
    words(ink, 10, 120, 10, 14);   // title
    words(ink, 180, 300, 10, 14);  // 60 px on: the same line
    words(ink, 820, 880, 10, 14);  // 520 px on: a cell of its own
    std::vector<Band> bands = findBands(ink, edges, Rect{0, 0, 900, 40});
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_LE(bands[0].crop.x, 10);
    EXPECT_GE(bands[0].crop.x + bands[0].crop.width, 300);
    EXPECT_LE(bands[0].crop.x + bands[0].crop.width, 820);
    EXPECT_GE(bands[1].crop.x, 300);
    EXPECT_LE(bands[1].crop.x, 820);
    EXPECT_EQ(bands[1].inkTop, bands[0].inkTop);
}
