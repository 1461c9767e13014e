/*
 * Reduces a display matrix to a count of quarter turns and a mirror flag, then applies that pair
 * to bitmaps of four bytes per pixel. SegmentReader derives the pair once on opening a file and
 * reuses it for each frame it converts.
 */
#include "platform/media/orientation.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>

namespace helper::media {
namespace {

// One clockwise quarter turn: the pixel at (x, y) goes to (h - 1 - y, x).
Bitmap turnedClockwise(const Bitmap& in) {
    Bitmap out;
    out.width = in.height;
    out.height = in.width;
    out.format = in.format;
    // Rows are packed here, whereas the input's stride may include padding, so each side is
    // indexed by its own stride.
    out.stride = static_cast<std::size_t>(out.width) * 4;
    out.pixels.resize(out.stride * static_cast<std::size_t>(out.height));
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            std::memcpy(&out.pixels[static_cast<std::size_t>(x) * out.stride +
                                    static_cast<std::size_t>(in.height - 1 - y) * 4],
                        &in.pixels[static_cast<std::size_t>(y) * in.stride +
                                   static_cast<std::size_t>(x) * 4],
                        4);
    return out;
}

void mirror(Bitmap& b) {
    for (int y = 0; y < b.height; ++y) {
        std::uint8_t* row = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
        // Swaps in place from both ends; an odd width leaves its middle pixel alone.
        for (int l = 0, r = b.width - 1; l < r; ++l, --r) {
            std::uint8_t t[4];
            std::memcpy(t, row + l * 4, 4);
            std::memcpy(row + l * 4, row + r * 4, 4);
            std::memcpy(row + r * 4, t, 4);
        }
    }
}

}  // namespace

Orientation orientationOf(const std::int32_t matrix[9]) {
    double counterClockwise = av_display_rotation_get(matrix);
    // A singular matrix yields NaN, which lround cannot convert meaningfully; the frame then stays
    // as decoded.
    if (std::isnan(counterClockwise)) return {};
    long quarters = std::lround(-counterClockwise / 90.0);
    Orientation o;
    // C++ remainders keep the sign, hence the added 4: 90 degrees counterclockwise gives -1, then
    // 3 clockwise turns.
    o.clockwiseQuarterTurns = static_cast<int>(((quarters % 4) + 4) % 4);
    // A negative determinant of the 2x2 part means the matrix mirrors.
    o.mirrored =
        static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3] < 0;
    return o;
}

Bitmap oriented(Bitmap bitmap, Orientation o) {
    for (int i = 0; i < o.clockwiseQuarterTurns; ++i) bitmap = turnedClockwise(bitmap);
    if (o.mirrored) mirror(bitmap);
    return bitmap;
}

}  // namespace helper::media
