// Reads single frames out of a segment by their presentation second. The
// file, its frame index and the decoder stay open while the file is
// unchanged, so scrubbing through one segment decodes forward from where
// the last frame left off instead of going back to a key frame every time.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/image.h"
#include "platform/media/ffmpeg.h"
#include "platform/media/movie_index.h"
#include "platform/media/orientation.h"

namespace helper::media {

// What tells one state of a file from another: a replaced, rewritten or
// touched segment must be read anew.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::string& path);

class SegmentReader {
  public:
    SegmentReader() = default;
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    // The frame shown at exactly `second` seconds of the movie at `path`,
    // with the track's display matrix applied; nothing when the file is not a
    // readable QuickTime/MP4 movie with a video track, the time lies outside
    // its frames, or the frame does not decode cleanly.
    std::optional<Bitmap> frameAt(const std::string& path, std::int64_t second);

    // The same frame as a JPEG file at `quality` (1..100): written from the
    // decoded planes where the frame allows it (8-bit 4:2:0, BT.709 or
    // BT.601, no turn or mirroring), else from the RGBA picture.
    std::optional<std::vector<std::uint8_t>> jpegAt(const std::string& path, std::int64_t second,
                                                    int quality);

  private:
    // The decoded frame at `second`, kept by the reader until the next call.
    const AVFrame* decodedAt(const std::string& path, std::int64_t second);
    bool open(const std::string& path, const FileIdentity& identity);
    void close();
    void startAt(std::size_t key);  // the next packet sent is sample `key`
    const AVFrame* decodeForwardTo(std::int64_t timestamp);
    std::optional<Bitmap> toBitmap(const AVFrame* frame);

    struct Descriptor {
        int fd = -1;
        ~Descriptor() { reset(); }
        void reset(int to = -1) {
            if (fd >= 0) ::close(fd);
            fd = to;
        }
        int get() const { return fd; }
        explicit operator bool() const { return fd >= 0; }
    };

    std::string path_;
    FileIdentity identity_;
    Descriptor file_;
    VideoTrack track_;
    std::int64_t end_ = 0;  // when the last frame stops showing, in track ticks
    std::size_t next_ = 0;  // the sample the decoder is sent next
    CodecContext decoder_;
    Scaler scaler_;
    Frame rgba_;    // the scaler's padded output
    Frame planes_;  // JPEG's YCbCr of the last frame written from its planes
    Frame frame_;
    Packet packet_;
    Orientation orientation_;
    // Presentation time of the last frame handed out by the decoder, or
    // nothing right after opening or seeking.
    std::optional<std::int64_t> position_;
    bool draining_ = false;  // every sample up to the last one was sent
    int sinceKey_ = 0;       // frames decoded since the last key frame
};

}  // namespace helper::media
