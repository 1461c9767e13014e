#include "platform/media/segment_reader.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/cores.h"
#include "platform/images/codecs.h"
#include "platform/media/frame_jpeg.h"
#include "platform/media/yuv_convert.h"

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
// key frame to the one asked for decodes side by side: a fresh process
// decoded 1080p frames 30 to 37 in about 0.6 of the time four slice threads
// took. Each thread holds decoder state and pictures of its own: a
// co-process that scrubbed through a 1080p segment peaked at 77 MB with
// three, 100 MB with four (which were no faster; more were slower).
int decoderThreads() {
    return std::min(platform::usableCores(), 3);
}

std::int64_t frameDuration(const AVFrame* f) {
    // FFmpeg 6 moved the packet's duration to `duration`; 7 removed the old name.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return f->duration > 0 ? f->duration : 0;
#else
    return f->pkt_duration > 0 ? f->pkt_duration : 0;
#endif
}

bool isKeyFrame(const AVFrame* f) {
    // FFmpeg 6.1 moved the key-frame mark into the frame's flags.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return f->key_frame != 0;
#endif
}

bool readAll(int fd, std::uint64_t offset, std::size_t size, std::uint8_t* out) {
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
        ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n, offset += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
    }
    return true;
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
    if (!decoder_ || path != path_ || !(*identity == identity_)) {
        close();
        if (!open(path, *identity)) {
            close();
            return nullptr;
        }
    }
    if (second > end_ / track_.timescale) return nullptr;  // past the last frame
    const std::int64_t timestamp = second * track_.timescale;
    if (timestamp >= end_) return nullptr;

    // Decode forward from where the decoder stands when no key frame lies
    // between there and the wanted frame; otherwise start at the key frame
    // shown last at or before it.
    std::optional<std::size_t> key;
    for (std::size_t i = 0; i < track_.samples.size(); ++i)
        if (track_.samples[i].key && track_.samples[i].pts <= timestamp) key = i;
    if (!key) return nullptr;  // before the first frame
    std::int64_t keyTime = track_.samples[*key].pts;
    bool forward = position_ && *position_ < timestamp && keyTime <= *position_;
    if (!forward) startAt(*key);
    const AVFrame* frame = decodeForwardTo(timestamp);
    if (!frame) position_.reset();  // the decoder's state is unknown now
    return frame;
}

bool SegmentReader::open(const std::string& path, const FileIdentity& identity) {
    // Without waiting on a FIFO put in the file's place since it was looked at.
    file_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file_ || ::fstat(file_.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_dev != identity.device || info.st_ino != identity.inode)
        return false;
    const int fd = file_.get();
    auto track = readVideoTrack(static_cast<std::uint64_t>(info.st_size),
                                [fd](std::uint64_t offset, std::size_t size, std::uint8_t* out) {
                                    return readAll(fd, offset, size, out);
                                });
    if (!track) return false;
    track_ = std::move(*track);

    // Only what the packer writes: HEVC or H.264 frames within its largest
    // size. Anything else is not a segment, and a forged size must not make
    // the decoder allocate (and keep) gigabytes.
    if (track_.width <= 0 || track_.height <= 0 || track_.width > kMaxSegmentWidth ||
        track_.height > kMaxSegmentHeight)
        return false;
    end_ = 0;
    for (const MovieSample& sample : track_.samples)
        end_ = std::max(end_, sample.pts + std::int64_t{sample.duration});
    const AVCodec* codec = avcodec_find_decoder(
        track_.codec == VideoCodec::Hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return false;
    // The decoder reads its configuration with padding past the end.
    decoder_->extradata =
        static_cast<std::uint8_t*>(av_mallocz(track_.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder_->extradata) return false;
    std::memcpy(decoder_->extradata, track_.config.data(), track_.config.size());
    decoder_->extradata_size = static_cast<int>(track_.config.size());
    decoder_->width = track_.width;
    decoder_->height = track_.height;
    decoder_->pkt_timebase = AVRational{1, static_cast<int>(track_.timescale)};
    // The parameter sets inside the stream may claim another size than the
    // track does: the decoder refuses pictures past the bound itself.
    decoder_->max_pixels = static_cast<std::int64_t>(kMaxSegmentWidth) * kMaxSegmentHeight;
    decoder_->thread_type = FF_THREAD_FRAME;
    decoder_->thread_count = decoderThreads();
    // A damaged picture is an error, not a guess.
    decoder_->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return false;

    orientation_ = orientationOf(track_.matrix);
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return false;
    path_ = path;
    identity_ = identity;
    position_.reset();
    draining_ = false;
    next_ = 0;
    return true;
}

void SegmentReader::close() {
    scaler_.reset();
    rgba_.reset();
    planes_.reset();
    decoder_.reset();
    file_.reset();
    track_ = {};
    end_ = 0;
    position_.reset();
    path_.clear();
}

void SegmentReader::startAt(std::size_t key) {
    avcodec_flush_buffers(decoder_.get());
    next_ = key;
    position_.reset();
    sinceKey_ = 0;
    draining_ = false;
}

const AVFrame* SegmentReader::decodeForwardTo(std::int64_t timestamp) {
    for (;;) {
        int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (rc == 0) {
            sinceKey_ = isKeyFrame(frame_.get()) ? 0 : sinceKey_ + 1;
            if (sinceKey_ > kMaxFramesFromKey) return nullptr;
            if (frame_->width != track_.width || frame_->height != track_.height)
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
        if (next_ >= track_.samples.size()) {
            draining_ = true;
            if (avcodec_send_packet(decoder_.get(), nullptr) < 0) return nullptr;
            continue;
        }
        const MovieSample& sample = track_.samples[next_++];
        if (sample.size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE ||
            av_new_packet(packet_.get(), static_cast<int>(sample.size)) < 0)
            return nullptr;
        if (!readAll(file_.get(), sample.offset, sample.size, packet_->data)) {
            av_packet_unref(packet_.get());
            return nullptr;
        }
        packet_->pts = sample.pts;
        packet_->dts = sample.dts;
        packet_->duration = sample.duration;
        if (sample.key) packet_->flags |= AV_PKT_FLAG_KEY;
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
    bool full = fullRangeFrame(f);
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
