// The segment writer over libavformat's mov muxer and libavcodec's libx265
// and libx264 wrappers.
#include "platform/media/segment_writer.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/cores.h"

namespace helper::media {
namespace {

// What both encoders are told, beside their own parameter strings.
void setCommon(AVCodecContext* c, const SegmentSettings& s) {
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 1};  // frame i is at i seconds
    c->framerate = AVRational{1, 1};
    c->bit_rate = s.bitRate;
    c->gop_size = s.maxKeyInterval;
    // No B-frames: presentation order is decoding order, so frame i sits at
    // exactly i seconds without an edit list, and decoding forward to a frame
    // never needs a later one.
    c->max_b_frames = 0;
    // Screenshots are JPEGs, whose samples are BT.601 YCbCr over the full
    // range: the stream is tagged with that encoding so their planes go in
    // unchanged (sRGB shares BT.709's primaries and transfer).
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT470BG;
    c->color_range = AVCOL_RANGE_JPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // QuickTime keeps parameter sets in the track
}

std::string x265Params(const SegmentSettings& s) {
    // x265 sizes its pool from the machine's cores and ignores CPU affinity.
    int cores = platform::usableCores();
    return "log-level=none:bframes=0:open-gop=0:keyint=" + std::to_string(s.maxKeyInterval) +
           ":pools=" + std::to_string(std::min(cores, 8)) +
           ":frame-threads=" + std::to_string(std::min(cores, 2)) +
           // A short lookahead keeps x265's working set near 230 MB at
           // 1080p. Six reference frames let a screen the user comes back to
           // after alt-tabbing through two other windows be predicted from
           // its last showing: on 30 such screenshots the segment shrank
           // from 536 to 185 kbit/s at 9 dB higher PSNR, and busy text lost
           // nothing. No B-frames (see setCommon).
           ":rc-lookahead=5:ref=6"
           // A page scrolled by a line or two moves every glyph 20 to 80
           // pixels: the star search over a range of 92 finds that shift
           // where veryfast's small hexagon search falls back to coding the
           // text anew (on a page scrolled 40 pixels a frame, 49.8 -> 53.4
           // dB at the same rate; terminal output 46.9 -> 48.9 dB at 4 %
           // fewer bits). RDO quantisation (rdoq-level=1) added 1-2 dB on
           // text at 2-3 % more bits but 15 % more CPU time, more than the
           // time the packer may take: left out.
           ":me=star:merange=92";
}

std::string x264Params(const SegmentSettings& s) {
    // x264's frame threads each plan their bits before the previous frame's
    // size is known: with 15 threads a 60-frame segment came out at 690
    // kbit/s instead of 320 (and 8 dB worse); up to four stay on target.
    return "bframes=0:ref=6:keyint=" + std::to_string(s.maxKeyInterval) +
           ":threads=" + std::to_string(std::min(platform::usableCores(), 4));
}

CodecContext openEncoder(const char* name, const SegmentSettings& s) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return nullptr;
    CodecContext c(avcodec_alloc_context3(codec));
    if (!c) return nullptr;
    setCommon(c.get(), s);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    bool hevc = codec->id == AV_CODEC_ID_HEVC;
    av_dict_set(&options, hevc ? "x265-params" : "x264-params",
                (hevc ? x265Params(s) : x264Params(s)).c_str(), 0);
    int rc = avcodec_open2(c.get(), codec, &options);
    av_dict_free(&options);
    if (rc < 0) return nullptr;
    return c;
}

// FFmpeg 7 hands the muxer's bytes to the write callback as const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using MuxedBytes = const std::uint8_t*;
#else
using MuxedBytes = std::uint8_t*;
#endif

// Plain file I/O on the caller's descriptor, for the muxer's custom context.
int writeToFd(void* opaque, MuxedBytes data, int size) {
    int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t seekFd(void* opaque, std::int64_t offset, int whence) {
    int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
    }
    off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// HEVC first, H.264 as the fallback; HELPER_SEGMENT_CODEC=h264 turns the
// order round for applications whose player has no HEVC decoder (Chromium
// on Linux). Any other value keeps the default.
std::array<const char*, 2> encoderOrder() {
    const char* wanted = std::getenv("HELPER_SEGMENT_CODEC");
    if (wanted && std::string_view(wanted) == "h264") return {"libx264", "libx265"};
    return {"libx265", "libx264"};
}

}  // namespace

SegmentWriter::SegmentWriter(std::string path) : path_(std::move(path)) {
    quietFFmpeg();
}

SegmentWriter::~SegmentWriter() {
    closeFile();
    avformat_free_context(format_);
}

bool SegmentWriter::create() {
    return avformat_alloc_output_context2(&format_, nullptr, "mov", path_.c_str()) >= 0 && format_;
}

bool SegmentWriter::chooseCodec(const SegmentSettings& settings) {
    if (settings.width <= 0 || settings.height <= 0) return false;
    for (const char* name : encoderOrder()) {
        codec_ = openEncoder(name, settings);
        if (codec_) return true;
    }
    return false;
}

bool SegmentWriter::addTrack() {
    if (!format_ || !codec_) return false;
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_.get()) < 0)
        return false;
    stream_->time_base = AVRational{1, 1};
    // QuickTime-family players accept HEVC only under the "hvc1" tag, with
    // the parameter sets in the sample description rather than in-band.
    if (codec_->codec_id == AV_CODEC_ID_HEVC)
        stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    packet_.reset(av_packet_alloc());
    return packet_ != nullptr;
}

bool SegmentWriter::start() {
    int rc = avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return fail(rc);
    return writeHeader();
}

bool SegmentWriter::start(int fd) {
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return fail(AVERROR(ENOMEM));
    fd_ = fd;
    format_->pb = avio_alloc_context(buffer, kBufferSize, 1, &fd_, nullptr, writeToFd, seekFd);
    if (!format_->pb) {
        av_free(buffer);
        return fail(AVERROR(ENOMEM));
    }
    return writeHeader();
}

bool SegmentWriter::writeHeader() {
    AVDictionary* options = nullptr;
    // The track's own clock ticks once a second, so time i is stored as i.
    av_dict_set(&options, "video_track_timescale", "1", 0);
    int rc = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (rc < 0) return fail(rc);
    headerWritten_ = true;
    return true;
}

AVFrame* SegmentWriter::frame() {
    // A fresh picture when the encoder still holds the previous one's pixels
    // (a copy made by av_frame_make_writable would leave the padding,
    // which encoders read, uninitialised).
    if (!frame_ || !av_frame_is_writable(frame_.get())) {
        frame_ = paddedFrame(codec_->pix_fmt, codec_->width, codec_->height);
        if (!frame_) return nullptr;
    }
    frame_->color_primaries = codec_->color_primaries;
    frame_->color_trc = codec_->color_trc;
    frame_->colorspace = codec_->colorspace;
    frame_->color_range = codec_->color_range;
    return frame_.get();
}

bool SegmentWriter::append(std::int64_t second) {
    if (failed()) return false;
    frame_->pts = second;
    int rc = avcodec_send_frame(codec_.get(), frame_.get());
    if (rc < 0) return fail(rc);
    return drain();
}

bool SegmentWriter::drain() {
    for (;;) {
        int rc = avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return fail(rc);
        av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
        packet_->duration = 1;  // each screenshot shows for one second
        packet_->stream_index = stream_->index;
        rc = av_interleaved_write_frame(format_, packet_.get());  // takes the packet
        if (rc < 0) return fail(rc);
        if (format_->pb && format_->pb->error < 0) return fail(format_->pb->error);
    }
}

bool SegmentWriter::finish() {
    if (failed() || !headerWritten_) return false;
    int rc = avcodec_send_frame(codec_.get(), nullptr);
    if (rc < 0) return fail(rc);
    if (!drain()) return false;
    rc = av_write_trailer(format_);
    headerWritten_ = false;
    if (rc < 0) return fail(rc);
    if (format_->pb->error < 0) return fail(format_->pb->error);
    if (fd_ >= 0) {
        avio_flush(format_->pb);
        rc = format_->pb->error;
        closeFile();
        return rc < 0 ? fail(rc) : true;  // the descriptor's owner flushes it to disk
    }
    rc = avio_closep(&format_->pb);
    if (rc < 0) return fail(rc);
    // The data must be on disk before the file is renamed into place, or a
    // crash could leave a truncated movie under the final name.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(AVERROR(errno));
    rc = ::fsync(fd) == 0 ? 0 : AVERROR(errno);
    ::close(fd);
    if (rc < 0) return fail(rc);
    return true;
}

std::string SegmentWriter::codecName() const {
    if (!codec_) return "";
    return avcodec_get_name(codec_->codec_id);
}

bool SegmentWriter::fail(int code) {
    if (error_.empty()) error_ = errorText(code);
    return false;
}

void SegmentWriter::closeFile() {
    if (!format_ || !format_->pb) return;
    if (fd_ < 0) {
        avio_closep(&format_->pb);
        return;
    }
    av_freep(&format_->pb->buffer);
    avio_context_free(&format_->pb);
}

}  // namespace helper::media
