// Resampling through libswscale, which also keeps its own logging quiet
// once the program has silenced FFmpeg's log.
#include "capture/scale_image.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace helper::capture {

// Resamples a bitmap to exactly the given width and height, without keeping proportions, and
// returns it as a shared image in the same byte order. A bitmap already of that size is moved into
// the result with no copy of its pixels; a non-positive size or a libswscale failure gives null.
Image scaleToFit(Bitmap source, int width, int height) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return nullptr;
    if (source.width == width && source.height == height)
        return std::make_shared<const Bitmap>(std::move(source));
    av_log_set_level(AV_LOG_QUIET);
    const AVPixelFormat format =
        source.format == PixelFormat::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    std::unique_ptr<SwsContext, decltype(&sws_freeContext)> sws(
        sws_getContext(source.width, source.height, format, width, height, format, SWS_AREA,
                       nullptr, nullptr, nullptr),
        &sws_freeContext);
    if (!sws) return nullptr;
    auto out = std::make_shared<Bitmap>();
    out->width = width;
    out->height = height;
    out->stride = static_cast<std::size_t>(width) * 4;
    out->format = source.format;
    out->pixels.resize(out->stride * static_cast<std::size_t>(height));
    // Both formats are packed, so plane 0 holds all the channels and the other entries stay empty.
    const std::uint8_t* src[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(source.stride), 0, 0, 0};
    std::uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out->stride), 0, 0, 0};
    // sws_scale returns the number of rows written; a short count drops the part-filled output.
    if (sws_scale(sws.get(), src, srcStride, 0, source.height, dst, dstStride) != height)
        return nullptr;
    return out;
}

}  // namespace helper::capture
