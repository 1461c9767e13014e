// Where the text lines of a screenshot are, and the order a reader takes
// them in.
//
// Lines are found from the glyphs up: pieces of ink of glyph size (see
// ocr_glyphs.h) chained left to right by height, baseline and gap, so a
// window anywhere on a screen, of any size, over any background, gives its
// lines, and no border, rule or frame joins or stretches them. A line never
// runs from one flat background region (see ocr_regions.h) into another.
// Lines are read panel by panel (a panel: the lines on one region), the
// panels top to bottom and left to right where they stand side by side,
// each panel's lines top to bottom and left to right along a row.
#pragma once

#include <vector>

#include "text/ocr_glyphs.h"
#include "text/ocr_prepare.h"

namespace helper::recognition {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// One text line: the rows of `crop` with its glyphs are [inkTop,
// inkBottom) in picture rows; `crop` adds a blank margin around them.
struct Band {
    Rect crop;
    int inkTop = 0, inkBottom = 0;
    // The picture columns [ownLeft, ownRight) of the crop on the line's own
    // background; beyond them an area of another shade begins.
    int ownLeft = 0, ownRight = 0;
    int textHeight() const { return inkBottom - inkTop; }
};

struct Line {
    Band band;
    std::vector<int> pieces;  // indices into InkPieces::pieces
};

// The lines of a picture (`grey`, its pieces of ink `ink`) in reading order.
std::vector<Line> findLines(const GreyImage& grey, const InkPieces& ink);

// Per piece of `ink`: the index of the line it belongs to, kNotText for
// pieces that are no glyphs (rules, borders, hollow frames), kLoose for
// glyphs of no line and frames around other pieces (which may be a large
// letter's outline: they are left in the picture).
constexpr int kNotText = -2, kLoose = -1;
std::vector<int> pieceOwners(const InkPieces& ink, const std::vector<Line>& lines);

// Marks (sets to `mark`) the pixels of `band`'s crop (rows packed,
// crop-sized) beyond its own columns.
void markOutside(const Band& band, std::uint8_t mark, std::vector<std::uint8_t>& marks);

// Marks (sets to `mark`), over the crop of line `index` (rows packed,
// crop-sized), the ink that is not the line's own: pixels of other lines and
// of pieces that are no glyphs, and the pixels next to them (their faint
// fringes). Another line's descenders, a border beside the text or a rule
// under it are erased from the line's picture through this; loose glyphs (a
// dot that joined no line) stay.
void markForeignInk(const InkPieces& ink, const std::vector<int>& owners, int index,
                    const Band& band, std::uint8_t mark, std::vector<std::uint8_t>& marks);

}  // namespace helper::recognition
