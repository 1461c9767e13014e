// The picture the recogniser reads for one band of text lines, prepared at
// the text's own scale.
//
// The recogniser reads text best when lines are some 24 to 64 pixels tall,
// dark on white. Screen text runs from 9 px labels to 120 px headings, so
// each band is brought to that range on its own: small text is enlarged,
// large text shrunk, and the background test and the rule eraser are sized
// to the band's strokes and line height, so that thick strokes stay ink and
// long letters are not taken for rules.
#pragma once

#include "text/ocr_layout.h"
#include "text/ocr_prepare.h"

namespace helper::recognition {

// The pixels of `grey` inside `r` (which must lie inside it).
GreyImage crop(const GreyImage& grey, const Rect& r);

// `grey` reduced by `scale` (< 1) in both directions, each target pixel the
// mean of the source pixels it covers.
GreyImage shrink(const GreyImage& grey, double scale);

// The typical width of the strokes in `grey` (a band with lines
// `textHeight` tall): the median length of the short horizontal runs that
// stand out from the band's commonest grey level; 0 when there are none.
int strokeWidth(const GreyImage& grey, int textHeight);

// How a band of `textHeight` px is brought to the recogniser's range: a
// factor of 2 for text up to 16 px, a fraction for text over 64 px, else 1.
double bandScale(int textHeight);

// Erase marks of a band's crop (crop-sized, rows packed): pixels found to be
// rules and box sides in the whole picture, where a box's sides can be told
// from letters (erased in bands of text up to 40 px: the strokes of larger
// letters reach the rules' length), and ink that is not the band's own
// (erased always), and pixels beyond the band's own background (painted
// with that background before the text is told from it, then erased).
constexpr std::uint8_t kBoxMark = 1, kForeignMark = 2, kOutsideMark = 3;

// The band's picture for the recogniser: its crop of `grey` at bandScale,
// as ink on white with boxes and the marked pixels erased, inside a white
// margin.
GreyImage prepareBand(const GreyImage& grey, const std::vector<std::uint8_t>& marks,
                      const Band& band);

}  // namespace helper::recognition
