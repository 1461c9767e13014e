// Source-over composition in 8-bit integer arithmetic; opaque rows are
// copied whole, which is every row of an ordinary window.
#include "platform/kwin/compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace helper::kwin {
namespace {

// x * y / 255, rounded.
inline unsigned mul255(unsigned x, unsigned y) {
    unsigned t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

}  // namespace

Bitmap blankCanvas(int width, int height) {
    Bitmap canvas{width, height, static_cast<std::size_t>(width) * 4, PixelFormat::BGRA, {}};
    canvas.pixels.assign(canvas.stride * static_cast<std::size_t>(height), 0);
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) canvas.pixels[i] = 255;
    return canvas;
}

void paste(Bitmap& canvas, const Bitmap& picture, bool premultiplied, int x, int y,
           double opacity) {
    int left = std::max(0, x), top = std::max(0, y);
    int right = std::min(canvas.width, x + picture.width);
    int bottom = std::min(canvas.height, y + picture.height);
    if (left >= right || top >= bottom) return;
    unsigned fade = static_cast<unsigned>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    if (fade == 0) return;
    std::size_t columns = static_cast<std::size_t>(right - left);
    for (int row = top; row < bottom; ++row) {
        const std::uint8_t* src = picture.pixels.data() +
                                  static_cast<std::size_t>(row - y) * picture.stride +
                                  static_cast<std::size_t>(left - x) * 4;
        std::uint8_t* dst = canvas.pixels.data() + static_cast<std::size_t>(row) * canvas.stride +
                            static_cast<std::size_t>(left) * 4;
        bool opaque = fade == 255;
        for (std::size_t i = 0; opaque && i < columns; ++i) opaque = src[i * 4 + 3] == 255;
        if (opaque) {
            std::memcpy(dst, src, columns * 4);
            continue;
        }
        for (std::size_t i = 0; i < columns; ++i, src += 4, dst += 4) {
            unsigned a = mul255(src[3], fade);
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c) {
                // Premultiplied colour carries its coverage already.
                unsigned s = premultiplied ? mul255(src[c], fade) : mul255(src[c], a);
                dst[c] = static_cast<std::uint8_t>(std::min(255u, s + mul255(dst[c], 255 - a)));
            }
            dst[3] = 255;
        }
    }
}

}  // namespace helper::kwin
