// Owning handles for FFmpeg's objects, its error texts, and the one switch
// that keeps its libraries (and the encoders under them) off standard error.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace helper::media {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, SwsFree>;

// Silences FFmpeg's logging for the rest of the process; safe to call often.
void quietFFmpeg();

// FFmpeg's text for an AVERROR code, as av_strerror gives it.
std::string errorText(int code);

// A picture of its own for swscale to read or write: every plane 64-byte
// aligned, rows padded to a multiple of 64 bytes and the height padded, since
// swscale's SIMD code reads and writes whole vectors past a row's last pixel
// and past the last row; all of it zeroed. Null when no memory is left.
Frame paddedFrame(AVPixelFormat format, int width, int height);

}  // namespace helper::media
