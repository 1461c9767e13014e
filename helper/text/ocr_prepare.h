// Turning a screenshot into the picture the recogniser reads best.
//
// The recogniser is trained on dark print on white paper at a comfortable
// size. Screens differ in three ways that cost it most of its accuracy:
// light text on dark or coloured backgrounds (themes, bubbles, buttons),
// boxes drawn around text (fields, buttons), which it takes for pictures and
// skips, and small antialiased text. prepare() undoes all three.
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
// the bitmap's buffer is smaller than its size says.
GreyImage toGrey(const Bitmap& bitmap);

// Every pixel as its contrast with the background it sits on: backgrounds of
// any shade become white and text of any colour dark, so light-on-dark and
// dark-on-light text come out alike, region by region.
GreyImage inkOnWhite(const GreyImage& grey);

// Erases long thin horizontal rules from an ink-on-white picture, and the
// vertical strokes that join two of them (the sides of a box), leaving the
// text inside boxes free standing.
void removeBoxes(GreyImage& ink);

// `grey` enlarged `factor` times with bilinear interpolation.
GreyImage enlarge(const GreyImage& grey, int factor);

// How many times to enlarge a picture of this size before recognition:
// twice while the result stays within a full-HD screen's pixels. Small text
// reads much better enlarged, but the recogniser's time grows with the
// pixels, and a full screen would take half again as long.
int enlargement(int width, int height);

// Rows at which `ink` can be cut into at most `bands` horizontal bands of
// about equal height without cutting through text: blank rows near the even
// split points. Returns the band boundaries, first 0, last the height.
std::vector<int> bandCuts(const GreyImage& ink, int bands);

// The picture handed to the recogniser for one screenshot.
GreyImage prepare(const Bitmap& bitmap);

}  // namespace helper::recognition
