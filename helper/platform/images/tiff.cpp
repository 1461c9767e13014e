// TIFF through libtiff's RGBA interface, which turns any photometric
// layout (grey, palette, RGB, CMYK, YCbCr) into 8-bit RGBA. The first
// directory is the first image.
#include <tiffio.h>

#include <bit>
#include <memory>
#include <mutex>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

Tiff open(const std::string& path) {
    // libtiff prints warnings and errors to stderr unless its process-wide
    // handlers are cleared.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    return Tiff(TIFFOpen(path.c_str(), "rm"));  // "m": read, not memory-map
}

std::optional<ImageSize> size(TIFF* tiff) {
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || !plausibleSize(width, height))
        return std::nullopt;
    return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

std::optional<ImageSize> tiffSize(const std::string& path) {
    Tiff tiff = open(path);
    if (!tiff) return std::nullopt;
    return size(tiff.get());
}

std::optional<Bitmap> decodeTiff(const std::string& path) {
    Tiff tiff = open(path);
    if (!tiff) return std::nullopt;
    auto dims = size(tiff.get());
    if (!dims) return std::nullopt;
    char message[1024];
    if (!TIFFRGBAImageOK(tiff.get(), message)) return std::nullopt;
    Bitmap bitmap = rgbaBitmap(dims->width, dims->height);
    // Each pixel is a 32-bit word with red in the low byte, which on a
    // little-endian machine is RGBA in memory.
    static_assert(std::endian::native == std::endian::little);
    if (!TIFFReadRGBAImageOriented(tiff.get(), static_cast<std::uint32_t>(dims->width),
                                   static_cast<std::uint32_t>(dims->height),
                                   reinterpret_cast<std::uint32_t*>(bitmap.pixels.data()),
                                   ORIENTATION_TOPLEFT, 1))
        return std::nullopt;
    return bitmap;
}

}  // namespace helper::images
