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

// The most pixels a decoded picture may have: an 8K screen (133 MB of
// RGBA). No command has a use for more, and a forged header must not make
// us allocate without bound. JPEG files beyond it are decoded at a reduced
// scale; other formats beyond it are refused.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{7680} * 4320;

inline bool plausibleSize(std::uint64_t width, std::uint64_t height,
                          std::uint64_t maxPixels = kMaxPixels) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 &&
           width * height <= maxPixels;
}

// Deflate codes at most 258 bytes in 2 bits: `compressed` bytes of it
// cannot inflate to more than 1032 times as many. A picture whose data
// could not fill it is not worth allocating.
inline bool deflateCanFill(std::uint64_t compressed, std::uint64_t inflated) {
    return inflated / 1032 <= compressed;
}

// The 32-bit big-endian number at `p`, as PNG chunks store their lengths,
// types, checksums and sizes.
inline std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// An RGBA bitmap of the given size, pixels zeroed (fully transparent).
Bitmap rgbaBitmap(int width, int height);

// A JPEG larger than `fitWithin` (when given) in both directions is decoded
// at the smallest of the decoder's scales that still covers the picture
// fitted into it, and a JPEG beyond kMaxPixels at the largest scale within
// it: the result may be smaller than the file's own size.
std::optional<Bitmap> decodeJpeg(Bytes file, std::optional<ImageSize> fitWithin = std::nullopt);
std::optional<Bitmap> decodePng(Bytes file);
std::optional<Bitmap> decodeGif(Bytes file);
std::optional<Bitmap> decodeWebP(Bytes file);
std::optional<Bitmap> decodeTiff(Bytes file);
std::optional<Bitmap> decodeBmp(Bytes file);
std::optional<Bitmap> decodeHeif(Bytes file);

// Pixel size from the headers alone, without decoding pixels.
std::optional<ImageSize> jpegSize(Bytes file);
std::optional<ImageSize> pngSize(Bytes file);
std::optional<ImageSize> gifSize(Bytes file);
std::optional<ImageSize> webpSize(Bytes file);
std::optional<ImageSize> tiffSize(Bytes file);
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
