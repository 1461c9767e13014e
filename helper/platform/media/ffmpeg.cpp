#include "platform/media/ffmpeg.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

namespace helper::media {

void quietFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        // The level alone still lets a callback installed elsewhere print.
        av_log_set_callback([](void*, int, const char*, va_list) {});
    });
}

Frame paddedFrame(AVPixelFormat format, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    Frame frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 64) < 0) return nullptr;
    // The padding is read too (and encoders look at it): it holds zeros,
    // not whatever the allocator left there.
    for (AVBufferRef* buffer : frame->buf)
        if (buffer) std::memset(buffer->data, 0, buffer->size);
    return frame;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) != 0) return "error " + std::to_string(code);
    return text;
}

}  // namespace helper::media
