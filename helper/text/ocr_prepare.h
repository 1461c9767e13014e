// Turning a screenshot into the picture the recogniser reads best.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/image.h"

namespace helper::recognition {

// One byte per pixel, rows packed, dark text on a light background.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Luminance (Rec. 601 weights) of every pixel; alpha is ignored.
GreyImage toGrey(const Bitmap& bitmap);

// The picture handed to the recogniser for one screenshot.
GreyImage prepare(const Bitmap& bitmap);

}  // namespace helper::recognition
