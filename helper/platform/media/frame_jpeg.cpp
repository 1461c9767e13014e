#include "platform/media/frame_jpeg.h"

#include "platform/media/jpeg_planes.h"
#include "platform/media/yuv_convert.h"

namespace helper::media {

std::optional<std::vector<std::uint8_t>> frameJpeg(const AVFrame* frame, int quality,
                                                   Frame& planes) {
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        return std::nullopt;
    if (frame->width <= 0 || frame->height <= 0) return std::nullopt;
    auto space = frameSpace(frame);
    if (!space) return std::nullopt;
    if (!planes || planes->width != frame->width || planes->height != frame->height) {
        // Every sample the encoder reads is written below, and it reads no
        // padding: the planes need no zeroing.
        planes.reset(av_frame_alloc());
        if (!planes) return std::nullopt;
        planes->format = AV_PIX_FMT_YUV420P;
        planes->width = frame->width;
        planes->height = frame->height;
        if (av_frame_get_buffer(planes.get(), 0) < 0) {
            planes.reset();
            return std::nullopt;
        }
    }
    YccConversion(*space, kJpegSpace).planes(frame, planes.get(), 0, 0);
    return encodeJpegPlanes(planes.get(), quality);
}

}  // namespace helper::media
