// Every still-image format but JPEG. Their libraries (libpng, giflib,
// libwebp, libtiff, gdk-pixbuf, libheif) live in the pictures module, so a
// command that never reads such a file never loads them.
#include "platform/images/codecs.h"

namespace helper::images {

std::optional<Bitmap> decodeOther(Format format, const std::string&, Bytes file) {
    switch (format) {
        case Format::Png:
            return decodePng(file);
        case Format::Gif:
            return decodeGif(file);
        case Format::WebP:
            return decodeWebP(file);
        case Format::Tiff:
            return decodeTiff(file);
        case Format::Bmp:
            return decodeBmp(file);
        case Format::Heif:
            return decodeHeif(file);
        case Format::Jpeg:
        case Format::Unknown:
            break;
    }
    return std::nullopt;
}

std::optional<ImageSize> otherSize(Format format, const std::string&, Bytes file) {
    switch (format) {
        case Format::Png:
            return pngSize(file);
        case Format::Gif:
            return gifSize(file);
        case Format::WebP:
            return webpSize(file);
        case Format::Tiff:
            return tiffSize(file);
        case Format::Bmp:
            return bmpSize(file);
        case Format::Heif:
            return heifSize(file);
        case Format::Jpeg:
        case Format::Unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace helper::images
