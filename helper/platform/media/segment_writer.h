// Writes one movie segment: a QuickTime file with one video track, HEVC
// through libx265 or else H.264 through libx264, frame i at i seconds. The
// steps are separate calls so the packer can answer each failure with its
// own reply, and every failure after start() keeps FFmpeg's error text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/ffmpeg.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace helper::media {

struct SegmentSettings {
    int width = 0, height = 0;
    long bitRate = 0;        // average bits per second
    int maxKeyInterval = 0;  // frames
};

class SegmentWriter {
  public:
    explicit SegmentWriter(std::string path);
    ~SegmentWriter();
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // A QuickTime muxer for the path; no file is made yet.
    bool create();
    // Opens HEVC, or else H.264, with the settings; false when neither opens.
    bool chooseCodec(const SegmentSettings& settings);
    // The video track for the chosen codec.
    bool addTrack();
    // Creates the file and writes the movie header.
    bool start();
    // Writes the movie into `fd` instead (open, seekable, owned by the
    // caller, who flushes it to disk) and writes the movie header.
    bool start(int fd);
    // A frame of the segment's size in the encoder's pixel format
    // (YUV 4:2:0, BT.601, full range), ready to be painted; null when no
    // memory is left. Valid until the next call.
    AVFrame* frame();
    // Encodes the painted frame as the one shown from `second` on. False
    // when the encoder or the file refused it; the writer has then failed.
    bool append(std::int64_t second);
    // Drains the encoder, writes the index, closes the file and flushes it to
    // disk. False when any of it failed.
    bool finish();

    bool failed() const { return !error_.empty(); }
    // FFmpeg's text for the failure, empty when there was none.
    const std::string& error() const { return error_; }
    // "hevc" or "h264" once a codec was chosen.
    std::string codecName() const;

  private:
    bool fail(int code);
    bool drain();
    void closeFile();
    bool writeHeader();

    std::string path_;
    AVFormatContext* format_ = nullptr;
    CodecContext codec_;
    AVStream* stream_ = nullptr;
    Frame frame_;
    Packet packet_;
    bool headerWritten_ = false;
    int fd_ = -1;  // the caller's descriptor under a custom I/O context, or -1
    std::string error_;
};

}  // namespace helper::media
