// Image files: JPEG writing through TurboJPEG, and reading of every common
// still-image format, chosen by the file's signature. Nothing is cached and
// nothing printed, so both routines are safe on any thread.
#include <algorithm>
#include <cmath>
#include <new>

#include "capture/image.h"
#include "platform/files/new_file.h"
#include "platform/files/read_file.h"
#include "platform/images/codecs.h"
#include "platform/images/format.h"

namespace helper {
namespace {

using images::Format;

// No screenshot comes near this; a bigger file is not worth reading.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

int encoderQuality(double quality) {
    if (!(quality >= 0.0)) quality = 0.0;  // also catches NaN
    return static_cast<int>(std::clamp(std::lround(quality * 100.0), 1L, 100L));
}

std::optional<Bitmap> decode(const std::string& path, Format format, images::Bytes file,
                             std::optional<ImageSize> fitWithin) {
    if (format == Format::Jpeg) return images::decodeJpeg(file, fitWithin);
    if (format == Format::Unknown) return std::nullopt;
    return images::decodeOther(format, path, file);
}

std::optional<ImageSize> probe(const std::string& path, Format format, images::Bytes file) {
    if (format == Format::Jpeg) return images::jpegSize(file);
    if (format == Format::Unknown) return std::nullopt;
    return images::otherSize(format, path, file);
}

}  // namespace

bool writeJPEG(const Image& image, const std::string& path, double quality) {
    if (!image) return false;
    try {
        auto bytes = images::encodeJpeg(*image, encoderQuality(quality));
        return bytes && files::replaceFile(path, *bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool writeJPEG(const PixelView& pixels, const std::string& path, double quality) {
    try {
        auto bytes = images::encodeJpeg(pixels, encoderQuality(quality));
        return bytes && files::replaceFile(path, *bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Image loadImage(const std::string& path, std::optional<ImageSize> fitWithin) {
    try {
        auto file = files::readRegularFile(path, kMaxFileBytes);
        if (!file) return nullptr;
        auto bitmap = decode(path, images::sniffFormat(*file), *file, fitWithin);
        if (!bitmap) return nullptr;
        return std::make_shared<const Bitmap>(std::move(*bitmap));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::optional<ImageSize> imageSize(const std::string& path) {
    try {
        auto head = files::readRegularFile(path, images::kSniffBytes);
        if (!head) return std::nullopt;
        Format format = images::sniffFormat(*head);
        // Only these formats need more than the first bytes to tell their size.
        if (format == Format::Jpeg || format == Format::WebP || format == Format::Heif ||
            format == Format::Gif || format == Format::Tiff) {
            head = files::readRegularFile(path, kMaxFileBytes);
            if (!head) return std::nullopt;
        }
        return probe(path, format, *head);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace helper
