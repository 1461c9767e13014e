// The video track of a QuickTime/MP4 movie read straight from its boxes:
// where each frame's bytes lie, when it is shown, which frames are key
// frames, and the decoder's configuration. The frame extractor needs no
// more than this, and reading it here spares every unpack the loading of a
// demuxer library (about 40 more shared libraries, 20 ms in a fresh
// process).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace helper::media {

enum class VideoCodec { Hevc, H264 };

struct MovieSample {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t size = 0;
    std::int64_t dts = 0, pts = 0;  // in the track's timescale, edit list applied
    std::uint32_t duration = 0;
    bool key = false;
};

struct VideoTrack {
    VideoCodec codec = VideoCodec::Hevc;
    int width = 0, height = 0;         // as the sample description says
    std::vector<std::uint8_t> config;  // the hvcC or avcC record
    std::int32_t matrix[9] = {};       // display matrix, 16.16 (2.30 in the last column)
    std::uint32_t timescale = 0;       // ticks per second
    std::vector<MovieSample> samples;  // in decode order
};

// Reads `size` bytes at `offset` of the file into `out`; false when they
// are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, std::uint8_t* out)>;

// The first video track of the movie of `fileSize` bytes that `read`
// reads, when its frames are HEVC (hvc1, hev1) or H.264 (avc1, avc3) and its
// tables hold together; nothing otherwise (not a movie, no video track,
// another codec, tables that contradict each other or reach past the
// file, an edit list beyond one plain edit after empty ones).
std::optional<VideoTrack> readVideoTrack(std::uint64_t fileSize, const ReadAt& read);

// The same over the whole file in memory.
std::optional<VideoTrack> readVideoTrack(std::span<const std::uint8_t> file);

}  // namespace helper::media
