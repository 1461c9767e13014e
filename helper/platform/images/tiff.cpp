// TIFF through libtiff's RGBA interface, which turns any photometric
// layout (grey, palette, RGB, CMYK, YCbCr) into 8-bit RGBA. The first
// directory is the first image.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

// The file's bytes, already read, as libtiff's client I/O: the path is
// never opened a second time (it could name a FIFO by then).
struct Memory {
    Bytes file;
    toff_t at = 0;
};

tmsize_t readMemory(thandle_t handle, void* into, tmsize_t want) {
    auto* m = static_cast<Memory*>(handle);
    if (want < 0 || m->at >= m->file.size()) return 0;
    auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(want), m->file.size() - m->at);
    std::memcpy(into, m->file.data() + m->at, n);
    m->at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    toff_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->file.size() : 0;
    m->at = base + offset;
    return m->at;
}
int closeNothing(thandle_t) {
    return 0;
}
toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<Memory*>(handle)->file.size();
}
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapNothing(thandle_t, void*, toff_t) {}

// `memory` must outlive the result.
Tiff open(Memory& memory) {
    // libtiff prints warnings and errors to stderr unless its process-wide
    // handlers are cleared.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    return Tiff(TIFFClientOpen("image", "rm", &memory, readMemory, writeNothing, seekMemory,
                               closeNothing, sizeOfMemory, mapNothing, unmapNothing));
}

std::optional<ImageSize> size(TIFF* tiff) {
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || !plausibleSize(width, height))
        return std::nullopt;
    return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

// The most bytes of decoded samples one byte of the compression's data can
// give, for a picture whose decoded rows are `rowBytes` long.
std::uint64_t largestExpansion(std::uint16_t compression, std::uint64_t rowBytes) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // a 2-byte run stands for at most 128 bytes
        case COMPRESSION_LZW:
            return 4096;  // a code of 9 bits or more stands for at most 4096 bytes
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;  // see deflateCanFill
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:
            // Huffman-coded JPEG spends at least one bit on every 8x8 block of
            // the first component: 512 pixels a byte, of at most 8 bytes each.
            // Arithmetic coding could go below it; TIFF writers do not use it.
            return 4096;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            // Two-dimensional fax codes a row like the one above in one bit.
            return 8 * std::max<std::uint64_t>(rowBytes, 1);
        case COMPRESSION_ZSTD:
            return 32768;  // a 4-byte block repeats one byte at most 128 KiB
        default:
            // Codecs that can code an even canvas in next to nothing (lossless
            // WebP, LERC, JBIG): a picture needing more than this per byte is
            // refused, which leaves an honest file of any content room.
            return 65536;
    }
}

// The bytes of the file that the strips or tiles cover, each counted once:
// a forged file may point every strip at the same few bytes, or declare
// byte counts that run past the end of the file.
std::uint64_t imageDataBytes(TIFF* tiff, std::uint64_t fileSize) {
    const std::uint32_t count =
        TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(std::min<std::uint64_t>(count, fileSize));
    for (std::uint32_t strile = 0; strile < count; ++strile) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, strile);
        if (offset >= fileSize || TIFFGetStrileByteCount(tiff, strile) == 0) continue;
        const std::uint64_t length =
            std::min(TIFFGetStrileByteCount(tiff, strile), fileSize - offset);
        spans.emplace_back(offset, offset + length);
    }
    std::sort(spans.begin(), spans.end());
    std::uint64_t covered = 0, end = 0;
    for (auto [from, to] : spans) {
        from = std::max(from, end);
        if (to > from) covered += to - from, end = to;
    }
    return covered;
}

// Whether the image data, at its compression's largest expansion, can hold
// every decoded sample of the picture. libtiff allocates its strip buffers
// and we the picture from the declared size alone, and some decoders (JPEG)
// fill what the data leaves out instead of failing.
bool imageDataCanFill(TIFF* tiff, std::uint64_t fileSize, std::uint32_t height) {
    std::uint16_t compression = COMPRESSION_NONE, planes = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Old-style JPEG may keep one stream for the whole picture outside the
    // strips it declares.
    const std::uint64_t available =
        compression == COMPRESSION_OJPEG ? fileSize : imageDataBytes(tiff, fileSize);
    // Tiles are coded whole, edges included; strips row by row. A separate
    // plane holds one sample per pixel.
    const std::uint64_t planeCount = planes == PLANARCONFIG_SEPARATE ? samples : 1;
    const std::uint64_t needed = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) * TIFFNumberOfTiles(tiff)
                                                   : TIFFVStripSize64(tiff, height) * planeCount;
    if (needed == 0) return false;
    return needed / largestExpansion(compression, TIFFScanlineSize64(tiff)) <= available;
}

}  // namespace

std::optional<ImageSize> tiffSize(Bytes file) {
    Memory memory{file};
    Tiff tiff = open(memory);
    if (!tiff) return std::nullopt;
    return size(tiff.get());
}

std::optional<Bitmap> decodeTiff(Bytes file) {
    Memory memory{file};
    Tiff tiff = open(memory);
    if (!tiff) return std::nullopt;
    auto dims = size(tiff.get());
    if (!dims) return std::nullopt;
    char message[1024];
    if (!TIFFRGBAImageOK(tiff.get(), message) ||
        !imageDataCanFill(tiff.get(), file.size(), static_cast<std::uint32_t>(dims->height)))
        return std::nullopt;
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
