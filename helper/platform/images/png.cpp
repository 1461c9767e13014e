// PNG through libpng's simplified API, which handles every bit depth,
// palette, grey and interlaced layout and reports problems in the image
// structure instead of printing them. An animated PNG gives its default image.
// The plain 8-bit files screenshots are saved as take a faster way with
// the same result (png_plain.h).
#include <png.h>

#include "platform/images/codecs.h"
#include "platform/images/png_plain.h"

namespace helper::images {
namespace {

// Frees libpng's reading state on every path out.
struct PngRead {
    png_image image{};
    PngRead() { image.version = PNG_IMAGE_VERSION; }
    ~PngRead() { png_image_free(&image); }
};

}  // namespace

std::optional<ImageSize> pngSize(Bytes file) {
    // Signature (8), then the IHDR chunk: length (4), type (4), width, height.
    if (file.size() < 24 || bigEndian32(&file[12]) != 0x49484452u) return std::nullopt;
    std::uint32_t width = bigEndian32(&file[16]), height = bigEndian32(&file[20]);
    if (!plausibleSize(width, height)) return std::nullopt;
    return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<Bitmap> decodePng(Bytes file) {
    if (auto plain = decodePlainPng(file)) return plain;
    PngRead read;
    if (!png_image_begin_read_from_memory(&read.image, file.data(), file.size()))
        return std::nullopt;
    if (!plausibleSize(read.image.width, read.image.height)) return std::nullopt;
    read.image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap =
        rgbaBitmap(static_cast<int>(read.image.width), static_cast<int>(read.image.height));
    if (!png_image_finish_read(&read.image, nullptr, bitmap.pixels.data(),
                               static_cast<png_int_32>(bitmap.stride), nullptr))
        return std::nullopt;
    return bitmap;
}

}  // namespace helper::images
