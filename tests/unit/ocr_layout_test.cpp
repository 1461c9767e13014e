// Finding the text lines of a screen from its glyphs, and their reading
// order.
#include <gtest/gtest.h>

#include "text/ocr_band.h"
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

// Word-like marks: glyph-sized dark bars with letter gaps, `rows` tall,
// across [x0, x1).
void words(GreyImage& g, int x0, int x1, int y, int rows, std::uint8_t v = 30) {
    for (int x = x0; x + 3 < x1; x += 7) fill(g, x, y, 3, rows, v);
}

std::vector<Line> linesOf(const GreyImage& g) {
    GreyImage edges;
    GreyImage ink = inkOnWhite(g, 2, &edges);
    return findLines(g, findPieces(ink, edges));
}

}  // namespace

TEST(OcrLayout, AWindowSmallerThanTheScreenGivesItsOwnLines) {
    // A white window on a black screen, its side borders (a 1 px grey line
    // and a 3 px lighter strip) running from its top to its bottom, three
    // lines of text inside: three lines of text height, not one band of the
    // window's height.
    GreyImage g = page(1920, 1080, 0);
    fill(g, 800, 100, 1000, 800, 255);
    for (int x : {800, 1799}) fill(g, x, 100, 1, 800, 0xbd);
    for (int x : {801, 1796}) fill(g, x, 100, 3, 800, 0xe1);
    for (int y : {200, 260, 320}) words(g, 840, 1500, y, 22);
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].band.inkTop, 200 + 60 * int(i));
        EXPECT_EQ(lines[i].band.textHeight(), 22);
        EXPECT_GT(lines[i].band.crop.x, 804);  // the border is no part of it
        EXPECT_LT(lines[i].band.crop.x + lines[i].band.crop.width, 1796);
    }
}

TEST(OcrLayout, RulesCursorsAndFramesAreNoLinesButDotsJoinTheirs) {
    GreyImage g = page(600, 300, 255);
    words(g, 20, 300, 40, 12);     // a line of x-height letters, rows 40..51
    fill(g, 59, 33, 3, 3, 30);     // the dot of an i above it
    fill(g, 20, 70, 500, 1, 120);  // a separator rule
    fill(g, 310, 40, 2, 14, 0);    // a text cursor right after the line
    fill(g, 560, 20, 1, 250, 0);   // the side of a pane
    // A frame around a field with text inside: the text is a line.
    fill(g, 20, 100, 300, 1, 100);
    fill(g, 20, 140, 300, 1, 100);
    fill(g, 20, 100, 1, 41, 100);
    fill(g, 319, 100, 1, 41, 100);
    words(g, 30, 200, 112, 16);
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].band.inkTop, 33);     // with its dot
    EXPECT_EQ(lines[0].band.inkBottom, 54);  // and the cursor beside it
    EXPECT_EQ(lines[1].band.inkTop, 112);
    EXPECT_EQ(lines[1].band.textHeight(), 16);
}

TEST(OcrLayout, ItemsFarApartOnARowAreLinesOfTheirOwn) {
    // A title at the left of a bar, a clock at its right end: two lines,
    // left to right; words a few text heights apart stay one line.
    GreyImage g = page(900, 40, 255);
    words(g, 10, 120, 10, 14);   // title
    words(g, 180, 300, 10, 14);  // 60 px on: the same line
    words(g, 820, 880, 10, 14);  // 520 px on: a line of its own
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(lines[0].band.crop.x, 10);
    EXPECT_GE(lines[0].band.crop.x + lines[0].band.crop.width, 300);
    EXPECT_LE(lines[0].band.crop.x + lines[0].band.crop.width, 820);
    EXPECT_GE(lines[1].band.crop.x, 300);
    EXPECT_EQ(lines[1].band.inkTop, lines[0].band.inkTop);
}

TEST(OcrLayout, PanelsAreReadOneAfterAnotherInNaturalOrder) {
    // A top bar across the screen, then a dark sidebar beside a page split
    // from it by a 1 px line only as tall as the page. Lines of the sidebar
    // and the page stand on the same rows: the sidebar is read first, then
    // the page, never one line across both.
    GreyImage g = page(800, 400, 255);
    fill(g, 0, 0, 800, 40, 220);
    fill(g, 0, 40, 800, 1, 150);
    fill(g, 0, 41, 200, 359, 40);
    fill(g, 200, 41, 1, 359, 150);
    words(g, 10, 300, 12, 14);  // the bar's title
    for (int y = 60; y < 200; y += 30) {
        words(g, 10, 150, y, 14, 230);
        words(g, 220, 700, y, 14);
    }
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0].band.inkTop, 12);
    for (std::size_t i = 1; i < 11; ++i) {
        const bool side = i <= 5;
        EXPECT_EQ(lines[i].band.inkTop, 60 + 30 * int((i - 1) % 5)) << i;
        EXPECT_EQ(lines[i].band.crop.x + lines[i].band.crop.width <= 200, side) << i;
    }
    EXPECT_TRUE(linesOf(page(50, 40, 255)).empty());
    EXPECT_TRUE(linesOf(GreyImage{}).empty());
}

TEST(OcrLayout, FieldsAndBubblesAreReadWhereTheyStandOnTheirPage) {
    // A chat-like screen: a dark sidebar and a dark member list beside a
    // white page, both split from it by borders as tall as the screen. On
    // the page a label with its value in a framed field (one line: the
    // field's sides reach only a little above and below its text), a name,
    // and under it a bubble of another shade, the lowest thing on the
    // screen. The bubble is part of the page: read after the page's other
    // lines and before the member list, not last.
    GreyImage g = page(900, 300, 255);
    fill(g, 0, 0, 150, 300, 40);
    fill(g, 150, 0, 1, 300, 150);
    fill(g, 720, 0, 180, 300, 40);
    fill(g, 719, 0, 1, 300, 150);
    words(g, 10, 120, 40, 14, 230);
    words(g, 10, 120, 70, 14, 230);
    words(g, 170, 260, 40, 14);  // the label
    fill(g, 330, 30, 300, 1, 120);
    fill(g, 330, 63, 300, 1, 120);
    fill(g, 330, 30, 1, 34, 120);
    fill(g, 629, 30, 1, 34, 120);
    words(g, 340, 500, 40, 14);  // the field's value
    words(g, 170, 300, 80, 14);  // a name over the bubble
    fill(g, 170, 105, 300, 40, 225);
    words(g, 180, 420, 118, 14);  // the bubble's text
    words(g, 740, 860, 40, 14, 230);
    words(g, 740, 860, 70, 14, 230);
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 7u);
    const int tops[] = {40, 70, 40, 80, 118, 40, 70};
    const int lefts[] = {0, 0, 150, 150, 150, 720, 720};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[i].band.inkTop, tops[i]) << i;
        EXPECT_GE(lines[i].band.crop.x, lefts[i]) << i;
        EXPECT_LT(lines[i].band.crop.x, lefts[i] + 60) << i;
    }
    EXPECT_GE(lines[2].band.crop.x + lines[2].band.crop.width, 500);  // label and value
}

TEST(OcrLayout, ALineNeverSpansMoreRowsThanItsGlyphs) {
    // Glyph-sized specks stepping down a few rows each (a busy pattern,
    // or lines set so close that their glyphs step from one to the next)
    // chain into one run far taller than any of them: it is split again,
    // into runs no taller than a line of their glyphs, and never read as
    // one band.
    GreyImage g = page(900, 300, 255);
    for (int k = 0; k < 60; ++k) fill(g, 10 + 7 * k, 20 + 3 * k, 3, 10, 30);
    const std::vector<Line> lines = linesOf(g);
    ASSERT_GT(lines.size(), 1u);
    for (const Line& line : lines) EXPECT_LE(line.band.textHeight(), 18);
}

TEST(OcrLayout, ABrokenOffCornerOfABorderJoinsNoLines) {
    // JPEG breaks a dialog's border up; its lower left corner comes off as
    // a bent line of single pixels, taller than the text beside it. The
    // lines beside it stay lines of their own, and the corner is none.
    GreyImage g = page(400, 200, 255);
    fill(g, 20, 100, 1, 53, 120);
    fill(g, 20, 152, 8, 1, 120);
    words(g, 60, 300, 105, 10);
    words(g, 60, 300, 130, 12);
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].band.inkTop, 105);
    EXPECT_EQ(lines[0].band.textHeight(), 10);
    EXPECT_EQ(lines[1].band.inkTop, 130);
    EXPECT_EQ(lines[1].band.textHeight(), 12);
}

TEST(OcrLayout, ALeftOutAreaIsNoText) {
    // The neutral grey a screenshot paints over a left-out application,
    // its edges rung by JPEG (a stripe a little darker and one a little
    // lighter along each side), cutting through the lines of the window
    // beside it: the lines' visible parts are read, nothing of the area.
    GreyImage g = page(800, 400, 255);
    for (int y = 40; y < 360; y += 30) words(g, 20, 700, y, 14);
    fill(g, 300, 20, 300, 340, 128);
    for (int x : {300, 598}) fill(g, x, 20, 2, 340, 112);
    for (int x : {302, 596}) fill(g, x, 20, 2, 340, 144);
    fill(g, 300, 20, 300, 2, 112);
    fill(g, 300, 358, 300, 2, 112);
    const std::vector<Line> lines = linesOf(g);
    ASSERT_EQ(lines.size(), 22u);
    for (const Line& line : lines) {
        const Rect& r = line.band.crop;
        EXPECT_TRUE(r.x + r.width <= 320 || r.x >= 580) << r.x << " " << r.width;
        EXPECT_EQ(line.band.textHeight(), 14);
    }
}

TEST(OcrLayout, ADarkWindowBesideATerminalLeavesItsFirstLettersInk) {
    // A dark window and, 3 px from its edge, dark text on a white terminal
    // as tall as the screen: in every line's picture for the recogniser
    // each letter stroke is ink, the first ones too (the dark window beside
    // them must not pass for their background).
    GreyImage g = page(700, 400, 255);
    fill(g, 0, 0, 100, 400, 31);
    // Letters with a little more room between them than words() leaves:
    // lines 3 px apart leave no flat background above and below.
    for (int y = 10; y < 390; y += 16)
        for (int x = 103; x < 600; x += 9) fill(g, x, y, 3, 13, 30);
    GreyImage edges;
    GreyImage ink = inkOnWhite(g, 2, &edges);
    const InkPieces pieces = findPieces(ink, edges);
    const std::vector<Line> lines = findLines(g, pieces);
    ASSERT_EQ(lines.size(), 24u);
    const std::vector<int> owners = pieceOwners(pieces, lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Band& band = lines[i].band;
        std::vector<std::uint8_t> marks(std::size_t(band.crop.width) * band.crop.height, 0);
        markForeignInk(pieces, owners, int(i), band, kForeignMark, marks);
        markOutside(band, kOutsideMark, marks);
        const GreyImage picture = prepareBand(g, marks, band);
        // Strokes across the middle row of the picture: one per bar drawn.
        int strokes = 0;
        const int y = picture.height / 2;
        for (int x = 1; x < picture.width; ++x)
            strokes += picture.at(x, y) < 128 && picture.at(x - 1, y) >= 128;
        EXPECT_EQ(strokes, 56) << i;
    }
}

TEST(OcrLayout, ForeignInkInALinesCropIsMarked) {
    // Two lines close together: the descender of the upper one reaches
    // into the lower one's margin and is marked there; the lower line's own
    // glyphs are not.
    GreyImage g = page(300, 80, 255);
    words(g, 10, 200, 10, 14);
    fill(g, 24, 24, 3, 8, 30);  // a descender, rows 24..31
    words(g, 10, 200, 36, 14);
    GreyImage edges;
    GreyImage ink = inkOnWhite(g, 2, &edges);
    const InkPieces pieces = findPieces(ink, edges);
    const std::vector<Line> lines = findLines(g, pieces);
    ASSERT_EQ(lines.size(), 2u);
    const Band& lower = lines[1].band;
    ASSERT_LE(lower.crop.y, 30);
    std::vector<std::uint8_t> marks(std::size_t(lower.crop.width) * lower.crop.height, 0);
    markForeignInk(pieces, pieceOwners(pieces, lines), 1, lower, 2, marks);
    auto at = [&](int x, int y) {
        return marks[std::size_t(y - lower.crop.y) * lower.crop.width + (x - lower.crop.x)];
    };
    EXPECT_EQ(at(25, 30), 2);
    EXPECT_EQ(at(12, 40), 0);
}
