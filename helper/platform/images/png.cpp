// PNG through libpng's simplified API, which handles every bit depth,
// palette, grey and interlaced layout and reports problems in the image
// structure instead of printing them. An animated PNG gives its default image.
// The plain 8-bit files screenshots are saved as take a faster way with
// the same result (png_plain.h).
#include <png.h>

#include <algorithm>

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

// What libpng may see of a file: the signature and the chunks that lie
// wholly inside it, up to the end chunk. libpng allocates a text chunk's
// declared length before reading it (1.9 GB for a chunk declared in a file
// of 611 bytes), so a chunk that runs past the end of the file ends the
// file where it starts; libpng then finds the file cut short there.
struct Chunks {
    Bytes whole;
    std::uint64_t imageData = 0;  // bytes in IDAT chunks
};

Chunks wholeChunks(Bytes file) {
    Chunks chunks{file.first(std::min<std::size_t>(file.size(), 8))};
    for (std::size_t at = 8; file.size() - at >= 12 && at <= file.size();) {
        const std::uint32_t length = bigEndian32(&file[at]);
        if (length > 0x7fffffffu || file.size() - at - 12 < length) break;
        const std::uint32_t type = bigEndian32(&file[at + 4]);
        if (type == 0x49444154u) chunks.imageData += length;  // IDAT
        at += 12 + std::size_t{length};
        chunks.whole = file.first(at);
        if (type == 0x49454e44u) break;  // IEND
    }
    return chunks;
}

// Whether the image data is long enough to inflate to the picture's rows.
bool imageDataCanFill(Bytes file, const Chunks& chunks) {
    if (file.size() < 29) return false;
    const std::uint64_t width = bigEndian32(&file[16]), height = bigEndian32(&file[20]);
    const unsigned depth = file[24], colourType = file[25];
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const std::uint64_t rowBytes = (width * channels * depth + 7) / 8;
    return deflateCanFill(chunks.imageData, rowBytes * height);
}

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
    const Chunks chunks = wholeChunks(file);
    PngRead read;
    if (!png_image_begin_read_from_memory(&read.image, chunks.whole.data(), chunks.whole.size()))
        return std::nullopt;
    if (!plausibleSize(read.image.width, read.image.height) || !imageDataCanFill(file, chunks))
        return std::nullopt;
    read.image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap =
        rgbaBitmap(static_cast<int>(read.image.width), static_cast<int>(read.image.height));
    if (!png_image_finish_read(&read.image, nullptr, bitmap.pixels.data(),
                               static_cast<png_int_32>(bitmap.stride), nullptr))
        return std::nullopt;
    return bitmap;
}

}  // namespace helper::images
