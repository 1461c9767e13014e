// Paints one segment frame: the grey background, and over it a screenshot
// fitted and centred in the encoder's YUV 4:2:0 (BT.601, full range: JPEG's
// own YCbCr). JPEG files' planes go into the frame unchanged, scaled only
// when their size or subsampling differs from the rectangle they fill; other
// pictures go from RGBA through one swscale pass.
#pragma once

#include <optional>
#include <string>

#include "archive/segment_layout.h"
#include "capture/image.h"
#include "platform/media/ffmpeg.h"

namespace helper::media {

// A screenshot read and decoded, ready to be painted: a JPEG's own YCbCr
// planes (possibly reduced by the DCT) or any other picture as RGBA, with
// the size its file's header gave. Neither when the file does not decode.
struct Picture {
    Frame planes;
    Image image;
    ImageSize fileSize;
};

// Reads and decodes the picture file at `path`, whose header gave `size`,
// for a frame of `frameSize`. It touches no painter, so the next screenshot
// can be decoded on another thread while the current one is encoded.
Picture loadPicture(const std::string& path, ImageSize size, ImageSize frameSize);

class FramePainter {
  public:
    // grey: the background level from 0.0 (black) to 1.0 (white).
    explicit FramePainter(double grey);

    // Paints `frame` (YUV420P, its own width and height) with the
    // background and, when given, `image` fitted into it (where a file of
    // `fileSize` pixels would be fitted: the image may have been decoded
    // smaller). False when the scaler could not be set up; the frame then
    // shows the background only.
    bool paint(AVFrame* frame, const Image& image, std::optional<ImageSize> fileSize = {});

    // The same for a loaded picture; the background alone when it holds
    // nothing.
    bool paint(AVFrame* frame, const Picture& picture);

    // The same for the picture file at `path`, whatever its format, whose
    // headers gave `size`; the background alone when it does not decode.
    bool paintFile(AVFrame* frame, const std::string& path, ImageSize size);

  private:
    bool paintJpeg(AVFrame* frame, const AVFrame& planes, const PixelRect& r);

    double grey_;
    Scaler scaler_;
    Frame source_;  // a padded copy of an RGBA picture, for swscale to read
    Frame scaled_;  // the scaler's padded output, copied into the frame
};

}  // namespace helper::media
