/*
 * Sizes an RGBA bitmap's rows at four bytes a pixel without padding, so 10 by 2 takes 80 bytes.
 */
#include "platform/images/codecs.h"

namespace helper::images {

Bitmap rgbaBitmap(int width, int height) {
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.stride = static_cast<std::size_t>(width) * 4;
    bitmap.format = PixelFormat::RGBA;
    bitmap.pixels.resize(bitmap.stride * static_cast<std::size_t>(height));
    return bitmap;
}

}  // namespace helper::images
