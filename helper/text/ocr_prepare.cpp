// Turning a screenshot into the picture the recogniser reads best.
#include "text/ocr_prepare.h"

namespace helper::recognition {

GreyImage toGrey(const Bitmap& bitmap) {
    GreyImage grey{bitmap.width, bitmap.height, {}};
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() < bitmap.stride * std::size_t(bitmap.height - 1) +
                                   std::size_t(bitmap.width) * 4)
        return {};
    grey.pixels.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height));
    // Byte offsets of red and blue within a pixel.
    const int r = bitmap.format == PixelFormat::RGBA ? 0 : 2, b = 2 - r;
    std::uint8_t* out = grey.pixels.data();
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* p = bitmap.pixels.data() + std::size_t(y) * bitmap.stride;
        for (int x = 0; x < bitmap.width; ++x, p += 4)
            *out++ = std::uint8_t((p[r] * 77u + p[1] * 150u + p[b] * 29u + 128u) >> 8);
    }
    return grey;
}

GreyImage prepare(const Bitmap& bitmap) { return toGrey(bitmap); }

}  // namespace helper::recognition
