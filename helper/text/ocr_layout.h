// Where the text of a screenshot is: panels, read one after another, and
// the bands of text lines inside each panel.
//
// A screen is a set of panels (sidebars, lists, a top bar, the main page),
// each on its own flat background, bounded by a separator line or a change
// of background colour that runs all the way across. A reader reads each
// panel top to bottom before moving on, so the recogniser gets one panel at
// a time and never sees a line that runs across two of them.
#pragma once

#include <vector>

#include "text/ocr_prepare.h"

namespace helper::recognition {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The panels of `grey` in reading order: the picture is cut where a boundary
// runs straight across all of it (top to bottom first, so a top bar comes
// before the columns under it, then left to right), and each piece again.
// Thin pieces (the separator lines themselves) are dropped.
std::vector<Rect> findPanels(const GreyImage& grey);

// One band of text lines: the rows of `crop` with ink are [inkTop,
// inkBottom) in picture rows; `crop` adds the blank margin around them.
struct Band {
    Rect crop;
    int inkTop = 0, inkBottom = 0;
    int textHeight() const { return inkBottom - inkTop; }
};

// The bands of `panel` in `ink` (ink on white at the picture's own scale)
// and `edges` (the edges between flat areas there, see inkOnWhite), top to
// bottom: runs of rows with ink, or with many edge pixels (the outlines of
// letters too thick for `ink`; a few are the corners of bubbles), split at
// blank rows; a small run close to a larger one (the dots of i and j,
// accents) joins it. Each band is cropped to the columns with ink; items on
// one row at least 16 text heights (and 64 px) apart are bands of their own,
// left to right.
std::vector<Band> findBands(const GreyImage& ink, const GreyImage& edges, const Rect& panel);

}  // namespace helper::recognition
