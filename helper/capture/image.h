// Image: an immutable, shared bitmap, and the program's only image-file
// writer (writeJPEG) and reader (loadImage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace helper {

// Byte order of a pixel in memory, 8 bits per channel, 4 bytes per pixel.
// BGRA is what X servers hand out; RGBA is what most decoders produce.
// Alpha is 255 for opaque pixels (an X screen's padding byte is ignored).
enum class PixelFormat { BGRA, RGBA };

struct Bitmap {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    PixelFormat format = PixelFormat::RGBA;
    std::vector<std::uint8_t> pixels;
};

// Shared and never changed once made, so any thread may read it.
using Image = std::shared_ptr<const Bitmap>;

// Pixels that stay where they are (a shared-memory segment, say), lent for
// the length of one call.
struct PixelView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    PixelFormat format = PixelFormat::RGBA;
};

// Writes `image` as a one-image JPEG file at `path` (used as given, no
// extension added) with `quality` from 0.0 to 1.0. True only when the whole
// file was written; otherwise no file is left behind. No directory is made.
bool writeJPEG(const Image& image, const std::string& path, double quality);

// The same for lent pixels, encoded where they lie without a copy.
bool writeJPEG(const PixelView& pixels, const std::string& path, double quality);

struct ImageSize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageSize&) const = default;
};

// Decodes the first image of the regular file at `path`, whatever its
// format; null when the file cannot be read as an image, or is not a
// regular file (a FIFO or device is refused without waiting on it). A
// picture of more pixels than any command can use is refused, or, where
// the format can be decoded at reduced scale (JPEG), decoded smaller. With
// `fitWithin`, what exceeds the picture fitted into that box may be left
// out the same way, so the result can be smaller than the file's own size
// (never smaller than the fitted picture).
Image loadImage(const std::string& path, std::optional<ImageSize> fitWithin = std::nullopt);

// The pixel size loadImage would give for `path`, read from the file's
// headers without decoding its pixels; nothing when it is not an image file
// loadImage knows.
std::optional<ImageSize> imageSize(const std::string& path);

}  // namespace helper
