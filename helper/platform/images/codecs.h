// One decoder per image format, each over the bytes of a whole file, and the
// JPEG encoder. Decoders give the first image of the file as RGBA pixels and
// never print anything; a file they cannot read gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/image.h"
#include "platform/images/format.h"

namespace helper::images {

using Bytes = std::span<const std::uint8_t>;

// Refuse pictures beyond this many pixels (1 GiB of RGBA): no screen is that
// large, and a forged header must not make us allocate without bound.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

inline bool plausibleSize(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 &&
           width * height <= kMaxPixels;
}

// An RGBA bitmap of the given size, pixels zeroed (fully transparent).
Bitmap rgbaBitmap(int width, int height);

std::optional<Bitmap> decodeJpeg(Bytes file);
std::optional<Bitmap> decodePng(Bytes file);
std::optional<Bitmap> decodeGif(Bytes file);
std::optional<Bitmap> decodeWebP(Bytes file);
std::optional<Bitmap> decodeTiff(const std::string& path);
std::optional<Bitmap> decodeBmp(Bytes file);
std::optional<Bitmap> decodeHeif(Bytes file);

// Pixel size from the headers alone, without decoding pixels.
std::optional<ImageSize> jpegSize(Bytes file);
std::optional<ImageSize> pngSize(Bytes file);
std::optional<ImageSize> gifSize(Bytes file);
std::optional<ImageSize> webpSize(Bytes file);
std::optional<ImageSize> tiffSize(const std::string& path);
std::optional<ImageSize> bmpSize(Bytes file);
std::optional<ImageSize> heifSize(Bytes file);

// Any format but JPEG, by the decoders above (in the pictures module).
std::optional<Bitmap> decodeOther(Format format, const std::string& path, Bytes file);
std::optional<ImageSize> otherSize(Format format, const std::string& path, Bytes file);

// Baseline JPEG of `bitmap` at `quality` 1..100 (alpha ignored); nothing
// when the encoder fails.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, int quality);
std::optional<std::vector<std::uint8_t>> encodeJpeg(const PixelView& pixels, int quality);

}  // namespace helper::images
