// The connected pieces of ink of a screenshot, and which of them can be
// glyphs.
//
// Text is made of glyphs of a few dozen pixels at most, standing on their
// own; the other things drawn on a screen in ink (window borders, the sides
// of panes, separator rules, the frames of fields and bubbles) are thin,
// long or hollow, and a border of a window as tall as the screen is as much
// ink as the text beside it. Telling them apart per piece, and not per row
// or per column of the picture, keeps a window's side border from inking
// every row of the window.
#pragma once

#include <cstdint>
#include <vector>

#include "text/ocr_prepare.h"

namespace helper::recognition {

// One run of ink pixels [x0, x1) on row y, and the piece it belongs to.
struct InkRun {
    int x0, x1;
    int piece;
};

// One 8-connected piece of ink: its bounding box and pixel count.
struct Piece {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
    int pixels = 0;
    bool glyph = false;
    // Not a glyph because other pieces lie inside it: a box around text,
    // or the outer outline of a large letter whose inner outline is the
    // other piece.
    bool frame = false;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    // A tall piece one pixel wide along its length: the outline of one
    // side of a large letter's stroke, or a stub of a border or an edge.
    bool singleLine() const;
};

struct InkPieces {
    int width = 0, height = 0;
    // Runs of row y are runs[rowStart[y] .. rowStart[y + 1]).
    std::vector<InkRun> runs;
    std::vector<std::size_t> rowStart;
    std::vector<Piece> pieces;
};

// The pieces of the pixels darker than the ink level in `ink` or `edges`
// (see inkOnWhite), each classified: a piece is a glyph unless it is a
// straight rule (long and thin either way), taller than any text line, a
// hollow frame (a large box with little ink inside its bounds) or a frame
// around other pieces.
InkPieces findPieces(const GreyImage& ink, const GreyImage& edges);

}  // namespace helper::recognition
