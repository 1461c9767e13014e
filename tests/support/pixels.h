// Counting colours in pictures the tests read back.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "capture/image.h"

namespace testing_support {

// Pixels of `image` within JPEG's error (48 per channel) of `rgb`; -1
// without an image.
inline long countColor(const helper::Image& image, std::uint32_t rgb) {
    if (!image) return -1;
    int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    bool bgra = image->format == helper::PixelFormat::BGRA;
    long n = 0;
    for (int y = 0; y < image->height; ++y) {
        const std::uint8_t* row = image->pixels.data() + y * image->stride;
        for (int x = 0; x < image->width; ++x) {
            const std::uint8_t* p = row + 4 * x;
            int pr = bgra ? p[2] : p[0], pb = bgra ? p[0] : p[2];
            if (std::abs(pr - r) < 48 && std::abs(p[1] - g) < 48 && std::abs(pb - b) < 48) ++n;
        }
    }
    return n;
}

}  // namespace testing_support
