#include "platform/media/frame_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "archive/segment_layout.h"

namespace helper::media {
namespace {

// Limited-range luma for a grey level: black at 16, white at 235.
std::uint8_t lumaOf(double grey) {
    return static_cast<std::uint8_t>(std::lround(16 + 219 * grey));
}

void fill(AVFrame* frame, double grey) {
    const int chromaHeight = (frame->height + 1) / 2, chromaWidth = (frame->width + 1) / 2;
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], lumaOf(grey),
                    static_cast<std::size_t>(frame->width));
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < chromaHeight; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], 128,
                        static_cast<std::size_t>(chromaWidth));
}

bool opaque(const Bitmap& b) {
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* p = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
        for (int x = 0; x < b.width; ++x)
            if (p[x * 4 + 3] != 255) return false;
    }
    return true;
}

// A copy of `b` drawn over the background, for pictures with transparency
// (the encoder has no alpha channel).
Bitmap overBackground(const Bitmap& b, double grey) {
    Bitmap out = b;
    const double background = grey * 255.0;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* p = out.pixels.data() + static_cast<std::size_t>(y) * out.stride;
        for (int x = 0; x < out.width; ++x, p += 4) {
            double a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::lround(p[c] * a + background * (1 - a)));
            p[3] = 255;
        }
    }
    return out;
}

}  // namespace

FramePainter::FramePainter(double grey) : grey_(grey) {
    quietFFmpeg();
}

bool FramePainter::paint(AVFrame* frame, const Image& image) {
    fill(frame, grey_);
    if (!image || image->width <= 0 || image->height <= 0) return true;
    const ImageSize frameSize{frame->width, frame->height};
    const PixelRect r =
        chromaAlignedRect(frameSize, fitInFrame(frameSize, {image->width, image->height}));

    std::optional<Bitmap> composed;
    if (!opaque(*image)) composed = overBackground(*image, grey_);
    const Bitmap& source = composed ? *composed : *image;

    AVPixelFormat format = source.format == PixelFormat::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // Reuses the scaler while the source and target sizes stay the same,
    // and frees it otherwise.
    scaler_.reset(sws_getCachedContext(scaler_.release(), source.width, source.height, format,
                                       r.width, r.height, AV_PIX_FMT_YUV420P,
                                       SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    // RGB in, full range; BT.709 limited-range YUV out.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    const std::uint8_t* src[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(source.stride), 0, 0, 0};
    std::uint8_t* dst[4] = {
        frame->data[0] + r.y * frame->linesize[0] + r.x,
        frame->data[1] + r.y / 2 * frame->linesize[1] + r.x / 2,
        frame->data[2] + r.y / 2 * frame->linesize[2] + r.x / 2,
        nullptr,
    };
    const int dstStride[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
    return sws_scale(scaler_.get(), src, srcStride, 0, source.height, dst, dstStride) > 0;
}

}  // namespace helper::media
