// JPEG through TurboJPEG: decoding straight to RGBA, encoding from the
// bitmap's own byte order so no conversion pass is needed.
#include <turbojpeg.h>

#include <memory>

#include "platform/images/codecs.h"

namespace helper::images {
namespace {

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

struct Header {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
};

std::optional<Header> readHeader(tjhandle handle, Bytes file) {
    Header h;
    if (tjDecompressHeader3(handle, file.data(), static_cast<unsigned long>(file.size()), &h.width,
                            &h.height, &h.subsampling, &h.colorspace) != 0)
        return std::nullopt;
    if (!plausibleSize(h.width, h.height)) return std::nullopt;
    return h;
}

}  // namespace

std::optional<ImageSize> jpegSize(Bytes file) {
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    auto header = readHeader(handle.get(), file);
    if (!header) return std::nullopt;
    return ImageSize{header->width, header->height};
}

std::optional<Bitmap> decodeJpeg(Bytes file) {
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    auto header = readHeader(handle.get(), file);
    if (!header) return std::nullopt;
    Bitmap bitmap = rgbaBitmap(header->width, header->height);
    int rc = tjDecompress2(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                           bitmap.pixels.data(), bitmap.width, static_cast<int>(bitmap.stride),
                           bitmap.height, TJPF_RGBA, 0);
    // A warning (a truncated scan, a stray marker) still leaves a picture,
    // as image viewers show it; only a hard error means nothing was decoded.
    if (rc != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING) return std::nullopt;
    return bitmap;
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, int quality) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
    if (bitmap.stride < static_cast<std::size_t>(bitmap.width) * 4 ||
        bitmap.pixels.size() < bitmap.stride * static_cast<std::size_t>(bitmap.height - 1) +
                                   static_cast<std::size_t>(bitmap.width) * 4)
        return std::nullopt;
    return encodeJpeg(
        PixelView{bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.stride, bitmap.format},
        quality);
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const PixelView& pixels, int quality) {
    if (!pixels.data || pixels.width <= 0 || pixels.height <= 0 ||
        pixels.stride < static_cast<std::size_t>(pixels.width) * 4)
        return std::nullopt;
    TjHandle handle(tjInitCompress());
    if (!handle) return std::nullopt;
    int format = pixels.format == PixelFormat::BGRA ? TJPF_BGRX : TJPF_RGBX;
    unsigned long size = tjBufSize(pixels.width, pixels.height, TJSAMP_420);
    std::unique_ptr<unsigned char, TjFree> buffer(tjAlloc(static_cast<int>(size)));
    if (!buffer) return std::nullopt;
    unsigned char* out = buffer.get();
    // The buffer is sized for the worst case, so the encoder never has to
    // grow it (and never frees it behind our back).
    if (tjCompress2(handle.get(), pixels.data, pixels.width, static_cast<int>(pixels.stride),
                    pixels.height, format, &out, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace helper::images
