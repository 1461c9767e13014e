// TIFF through libtiff's RGBA interface, which turns any photometric
// layout (grey, palette, RGB, CMYK, YCbCr) into 8-bit RGBA. The first
// directory is the first image.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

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
