#include "platform/media/jpeg_planes.h"

#include <turbojpeg.h>

#include <memory>

namespace helper::media {
namespace {

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

AVPixelFormat planesFormat(int subsampling) {
    switch (subsampling) {
        case TJSAMP_420:
            return AV_PIX_FMT_YUV420P;
        case TJSAMP_422:
            return AV_PIX_FMT_YUV422P;
        case TJSAMP_444:
            return AV_PIX_FMT_YUV444P;
        case TJSAMP_440:
            return AV_PIX_FMT_YUV440P;
        case TJSAMP_411:
            return AV_PIX_FMT_YUV411P;
        case TJSAMP_GRAY:
            return AV_PIX_FMT_GRAY8;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// Pictures past this many pixels are not screenshots (a forged header).
constexpr long long kMaxPixels = 1LL << 28;

}  // namespace

Frame decodeJpegPlanes(std::span<const std::uint8_t> file, int minWidth, int minHeight) {
    std::unique_ptr<void, TjDestroy> handle(tjInitDecompress());
    if (!handle || file.empty()) return nullptr;
    const auto size = static_cast<unsigned long>(file.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), file.data(), size, &width, &height, &subsampling,
                            &colorspace) != 0)
        return nullptr;
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels)
        return nullptr;
    // Plain YCbCr or grey only: RGB, CMYK and YCCK files are left to the
    // RGBA decoder.
    if (colorspace != TJCS_YCbCr && colorspace != TJCS_GRAY) return nullptr;
    const AVPixelFormat format = planesFormat(subsampling);
    if (format == AV_PIX_FMT_NONE) return nullptr;

    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int scaledWidth = width, scaledHeight = height;
    for (int i = 0; factors && i < count; ++i) {
        if (factors[i].num > factors[i].denom) continue;  // enlarging is swscale's job
        int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        if (w >= minWidth && h >= minHeight &&
            static_cast<long long>(w) * h < static_cast<long long>(scaledWidth) * scaledHeight)
            scaledWidth = w, scaledHeight = h;
    }

    Frame planes = paddedFrame(format, scaledWidth, scaledHeight);
    if (!planes) return nullptr;
    unsigned char* dst[3] = {planes->data[0], planes->data[1], planes->data[2]};
    int strides[3] = {planes->linesize[0], planes->linesize[1], planes->linesize[2]};
    int rc = tjDecompressToYUVPlanes(handle.get(), file.data(), size, dst, scaledWidth, strides,
                                     scaledHeight, 0);
    // A warning (a truncated scan) still leaves a picture, as the RGBA
    // decoder treats it.
    if (rc != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING) return nullptr;
    planes->color_range = AVCOL_RANGE_JPEG;
    planes->colorspace = AVCOL_SPC_BT470BG;
    return planes;
}

std::optional<std::vector<std::uint8_t>> encodeJpegPlanes(const AVFrame* planes, int quality) {
    if (!planes || planes->format != AV_PIX_FMT_YUV420P || planes->width <= 0 ||
        planes->height <= 0)
        return std::nullopt;
    std::unique_ptr<void, TjDestroy> handle(tjInitCompress());
    if (!handle) return std::nullopt;
    unsigned long size = tjBufSize(planes->width, planes->height, TJSAMP_420);
    std::unique_ptr<unsigned char, TjFree> buffer(tjAlloc(static_cast<int>(size)));
    if (!buffer) return std::nullopt;
    unsigned char* out = buffer.get();
    const unsigned char* src[3] = {planes->data[0], planes->data[1], planes->data[2]};
    const int strides[3] = {planes->linesize[0], planes->linesize[1], planes->linesize[2]};
    // The buffer is sized for the worst case, so the encoder never has to
    // grow it (and never frees it behind our back).
    if (tjCompressFromYUVPlanes(handle.get(), src, planes->width, strides, planes->height,
                                TJSAMP_420, &out, &size, quality, TJFLAG_NOREALLOC) != 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace helper::media
