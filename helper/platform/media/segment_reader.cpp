#include "platform/media/segment_reader.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/cores.h"
#include "platform/images/codecs.h"
#include "platform/media/frame_jpeg.h"

namespace helper::media {
namespace {

// The largest frame the packer writes.
constexpr int kMaxSegmentWidth = 1920, kMaxSegmentHeight = 1200;
// The packer puts a key frame at least every 30 frames; the slack covers
// the encoder's reordering. A frame further from its key frame is not in a
// segment, and reaching it would mean decoding without bound.
constexpr int kMaxFramesFromKey = 64;

// Frame threads: one frame per thread, each following its reference
// frame's rows as they are finished, so the run of predicted frames from a
// key frame to the one asked for decodes side by side. Each thread holds a
// decoder state and a frame in flight of its own (about 5 MB at 1080p):
// three keep a co-process at the footprint slice threads had with the RGBA
// way. A fresh process reached 37 s from the key frame at 30 s in 0.6 of the
// time four slice threads took.
int decoderThreads() {
    return std::min(platform::usableCores(), 3);
}

std::int64_t frameDuration(const AVFrame* f) {
    return f->pkt_duration > 0 ? f->pkt_duration : 0;
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size,
                        std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<Bitmap> SegmentReader::frameAt(const std::string& path, std::int64_t second) {
    const AVFrame* frame = decodedAt(path, second);
    if (!frame) return std::nullopt;
    return toBitmap(frame);
}

std::optional<std::vector<std::uint8_t>> SegmentReader::jpegAt(const std::string& path,
                                                               std::int64_t second, int quality) {
    const AVFrame* frame = decodedAt(path, second);
    if (!frame) return std::nullopt;
    if (orientation_ == Orientation{})
        if (auto jpeg = frameJpeg(frame, quality, planes_)) return jpeg;
    auto bitmap = toBitmap(frame);
    if (!bitmap) return std::nullopt;
    return images::encodeJpeg(*bitmap, quality);
}

const AVFrame* SegmentReader::decodedAt(const std::string& path, std::int64_t second) {
    quietFFmpeg();
    if (second < 0) return nullptr;
    auto identity = identityOf(path);
    if (!identity) {
        close();
        return nullptr;
    }
    if (!input_ || path != path_ || !(*identity == identity_)) {
        close();
        if (!open(path, *identity)) {
            close();
            return nullptr;
        }
    }
    if (second > INT64_MAX / 2) return nullptr;  // far past any movie's end
    std::int64_t timestamp = av_rescale_q(second, AVRational{1, 1}, stream_->time_base);
    std::int64_t start = stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
    if (stream_->duration > 0 && timestamp >= start + stream_->duration) return nullptr;

    // Decode forward from where the decoder stands when no key frame lies
    // between there and the wanted frame; otherwise seek to the key frame at
    // or before it.
    int key = av_index_search_timestamp(stream_, timestamp, AVSEEK_FLAG_BACKWARD);
    if (key < 0) return nullptr;  // before the first frame
    std::int64_t keyTime = avformat_index_get_entry(stream_, key)->timestamp;
    bool forward = position_ && *position_ < timestamp && keyTime <= *position_;
    if (!forward && !seekBefore(timestamp)) return nullptr;
    const AVFrame* frame = decodeForwardTo(timestamp);
    if (!frame) position_.reset();  // the decoder's state is unknown now
    return frame;
}

bool SegmentReader::open(const std::string& path, const FileIdentity& identity) {
    // Only the QuickTime/MP4 demuxer: a picture or another container renamed
    // to .mov is not a segment.
    const AVInputFormat* mov = av_find_input_format("mov");
    AVFormatContext* raw = nullptr;
    if (!mov || avformat_open_input(&raw, path.c_str(), mov, nullptr) < 0) return false;
    input_.reset(raw);
    int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    stream_ = raw->streams[index];
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (static_cast<int>(i) != index) raw->streams[i]->discard = AVDISCARD_ALL;
    if (avformat_index_get_entries_count(stream_) <= 0) return false;

    // Only what the packer writes: HEVC or H.264 frames within its largest
    // size. Anything else is not a segment, and a forged size must not make
    // the decoder allocate (and keep) gigabytes.
    const AVCodecParameters* par = stream_->codecpar;
    if (par->codec_id != AV_CODEC_ID_HEVC && par->codec_id != AV_CODEC_ID_H264) return false;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSegmentWidth ||
        par->height > kMaxSegmentHeight)
        return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0)
        return false;
    decoder_->pkt_timebase = stream_->time_base;
    // The parameter sets inside the stream may claim another size than the
    // track does: the decoder refuses pictures past the bound itself.
    decoder_->max_pixels = static_cast<std::int64_t>(kMaxSegmentWidth) * kMaxSegmentHeight;
    // A damaged picture is an error, not a guess.
    decoder_->thread_type = FF_THREAD_FRAME;
    decoder_->thread_count = decoderThreads();
    decoder_->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return false;

    orientation_ = {};
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, nullptr)))
        orientation_ = orientationOf(matrix);
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return false;
    path_ = path;
    identity_ = identity;
    position_.reset();
    draining_ = false;
    return true;
}

void SegmentReader::close() {
    scaler_.reset();
    rgba_.reset();
    planes_.reset();
    decoder_.reset();
    input_.reset();
    stream_ = nullptr;
    position_.reset();
    path_.clear();
}

bool SegmentReader::seekBefore(std::int64_t timestamp) {
    if (av_seek_frame(input_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(decoder_.get());
    position_.reset();
    sinceKey_ = 0;
    draining_ = false;
    return true;
}

const AVFrame* SegmentReader::decodeForwardTo(std::int64_t timestamp) {
    for (;;) {
        int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (rc == 0) {
            sinceKey_ = frame_->key_frame ? 0 : sinceKey_ + 1;
            if (sinceKey_ > kMaxFramesFromKey) return nullptr;
            if (frame_->width != stream_->codecpar->width ||
                frame_->height != stream_->codecpar->height)
                return nullptr;  // not the size the track declares
            std::int64_t pts = frame_->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) return nullptr;
            position_ = pts;
            if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT))
                return nullptr;
            if (pts > timestamp) return nullptr;  // no frame covers that time
            if (timestamp < pts + frameDuration(frame_.get())) {
                return frame_.get();
            }
            continue;  // an earlier frame: keep going
        }
        if (rc == AVERROR_EOF) return nullptr;  // past the last frame
        if (rc != AVERROR(EAGAIN)) return nullptr;

        if (draining_) return nullptr;
        rc = av_read_frame(input_.get(), packet_.get());
        if (rc == AVERROR_EOF) {
            draining_ = true;
            if (avcodec_send_packet(decoder_.get(), nullptr) < 0) return nullptr;
            continue;
        }
        if (rc < 0) return nullptr;
        if (packet_->stream_index != stream_->index) {
            av_packet_unref(packet_.get());
            continue;
        }
        rc = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (rc < 0) return nullptr;
    }
}

std::optional<Bitmap> SegmentReader::toBitmap(const AVFrame* f) {
    if (f->width <= 0 || f->height <= 0) return std::nullopt;
    scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height,
                                       static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                       AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return std::nullopt;
    // (SWS_ACCURATE_RND is left out on purpose: on this path it turns
    // limited-range grey 34 into 19 instead of 20.)
    // The frame's own colour tags decide the matrix and range.
    int space = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU709 : f->colorspace;
    const int* coefficients = sws_getCoefficients(space);
    bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    sws_setColorspaceDetails(scaler_.get(), coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    // swscale writes whole vectors past the end of a row: it converts into
    // a padded picture of its own, and the rows are copied out from there.
    if (!rgba_ || rgba_->width != f->width || rgba_->height != f->height)
        rgba_ = paddedFrame(AV_PIX_FMT_RGBA, f->width, f->height);
    if (!rgba_) return std::nullopt;
    if (sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, rgba_->data,
                  rgba_->linesize) != f->height)
        return std::nullopt;
    Bitmap bitmap;
    bitmap.width = f->width;
    bitmap.height = f->height;
    bitmap.format = PixelFormat::RGBA;
    bitmap.stride = static_cast<std::size_t>(f->width) * 4;
    bitmap.pixels.resize(bitmap.stride * static_cast<std::size_t>(f->height));
    for (int y = 0; y < f->height; ++y)
        std::memcpy(bitmap.pixels.data() + y * bitmap.stride,
                    rgba_->data[0] + static_cast<std::ptrdiff_t>(y) * rgba_->linesize[0],
                    bitmap.stride);
    return oriented(std::move(bitmap), orientation_);
}

}  // namespace helper::media
