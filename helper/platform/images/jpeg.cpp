// JPEG through TurboJPEG: decoding straight to RGBA, encoding from the
// bitmap's own byte order so no conversion pass is needed.
#include <turbojpeg.h>

#include <algorithm>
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
    // Any size the format allows: a big picture is decoded at reduced scale.
    if (!plausibleSize(h.width, h.height, UINT64_MAX)) return std::nullopt;
    // But not sizes the file cannot hold: every 8x8 block is coded in at
    // least one bit (a progressive file's first scan alone does that), so a
    // 633-byte file declaring 16384 x 16384 pixels is almost all missing,
    // and decoding it would mean inventing a quarter of a billion pixels. A
    // progressive file would also need all its coefficients in memory at
    // once, whatever the scale.
    if (std::uint64_t(h.width) * std::uint64_t(h.height) > 512 * file.size()) return std::nullopt;
    return h;
}

struct Scaled {
    int width = 0, height = 0;
};

// The share of the picture's size that fitting it within `fit` keeps.
// Never inlined: inlined, the optimiser tested an empty optional's payload
// before its flag, a branch on uninitialised memory that valgrind reports
// (harmless, but it would hide real reports).
[[gnu::noinline]] double fittedShare(const ImageSize& fit, const Header& h) {
    if (fit.width <= 0 || fit.height <= 0) return 1.0;
    return std::min({1.0, double(fit.width) / h.width, double(fit.height) / h.height});
}

// The decoder's scale for this picture (see decodeJpeg); nothing when even
// its smallest scale gives too many pixels.
std::optional<Scaled> decodingScale(const Header& h, std::optional<ImageSize> fitWithin) {
    // The fitted picture's share of the file's size.
    double needed = fitWithin ? fittedShare(*fitWithin, h) : 1.0;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    std::optional<Scaled> best;
    double bestFactor = 0.0;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor& f = factors[i];
        double factor = double(f.num) / f.denom;
        if (factor > 1.0) continue;
        Scaled s{TJSCALED(h.width, f), TJSCALED(h.height, f)};
        if (!plausibleSize(s.width, s.height)) continue;
        // The smallest scale that still covers what is needed, else the
        // largest one there is.
        bool covers = factor >= needed, bestCovers = best && bestFactor >= needed;
        bool better = !best || (covers && !bestCovers) ||
                      (covers && bestCovers ? factor < bestFactor : factor > bestFactor);
        if (better) best = s, bestFactor = factor;
    }
    return best;
}

}  // namespace

std::optional<ImageSize> jpegSize(Bytes file) {
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    auto header = readHeader(handle.get(), file);
    if (!header) return std::nullopt;
    return ImageSize{header->width, header->height};
}

std::optional<Bitmap> decodeJpeg(Bytes file, std::optional<ImageSize> fitWithin) {
    TjHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    auto header = readHeader(handle.get(), file);
    if (!header) return std::nullopt;
    auto scaled = decodingScale(*header, fitWithin);
    if (!scaled) return std::nullopt;
    Bitmap bitmap = rgbaBitmap(scaled->width, scaled->height);
    int rc = tjDecompress2(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                           bitmap.pixels.data(), bitmap.width, static_cast<int>(bitmap.stride),
                           bitmap.height, TJPF_RGBA, TJFLAG_LIMITSCANS);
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
