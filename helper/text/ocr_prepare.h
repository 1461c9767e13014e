// Turning a screenshot into the picture the recogniser reads best.
//
// The recogniser is trained on dark print on white paper at a comfortable
// size. Screens differ in three ways that cost it most of its accuracy:
// light text on dark or coloured backgrounds (themes, bubbles, buttons),
// boxes drawn around text (fields, buttons), which it takes for pictures and
// skips, and text far from its size (small antialiased labels, headings).
// These steps undo the first two; ocr_band.h applies them at each band's
// own scale.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/image.h"

namespace helper::recognition {

// One byte per pixel, rows packed.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Luminance (Rec. 601 weights) of every pixel; alpha is ignored. Empty when
// the bitmap's buffer is smaller than its size says. `workers` threads
// share the rows.
GreyImage toGrey(const Bitmap& bitmap, int workers = 1);

// Every pixel as its contrast with the background it sits on: backgrounds of
// any shade become white and text of any colour dark, so light-on-dark and
// dark-on-light text come out alike, region by region. A pixel is background
// where its neighbourhood of `radius` is flat; the radius must exceed half
// the stroke width, or the flat inside of a thick stroke counts as
// background and the letter is hollowed out. A pixel close to two areas of
// clearly different shades, with a value between theirs, is the edge
// between them (the rounded corner of a bubble) and becomes white; with
// `edges`, such pixels get their ink level there (all else white): where the
// radius is too small for the strokes, the edges of hollowed letters are
// all that is left of them.
// `workers` threads share the work (the result is the same for any number).
GreyImage inkOnWhite(const GreyImage& grey, int radius = 2, GreyImage* edges = nullptr,
                     int workers = 1);

// Erases horizontal runs of ink at least `ruleLength` long (rules) from an
// ink-on-white picture, and the vertical strokes that join two of them (the
// sides of a box), leaving the text inside boxes free standing. With
// `erased`, marks the erased pixels there (1, else 0).
// `workers` threads share the work (the result is the same for any number).
void removeBoxes(GreyImage& ink, int ruleLength = 32, std::vector<std::uint8_t>* erased = nullptr,
                 int workers = 1);

// `grey` enlarged `factor` (> 1) times with bilinear interpolation.
GreyImage enlarge(const GreyImage& grey, double factor);

}  // namespace helper::recognition
