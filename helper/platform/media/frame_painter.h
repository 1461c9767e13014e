// Paints one segment frame: the grey background, and over it a screenshot
// fitted and centred, scaled and converted to the encoder's YUV 4:2:0
// (BT.709, limited range) in a single swscale pass.
#pragma once

#include "capture/image.h"
#include "platform/media/ffmpeg.h"

namespace helper::media {

class FramePainter {
  public:
    // grey: the background level from 0.0 (black) to 1.0 (white).
    explicit FramePainter(double grey);

    // Paints `frame` (YUV420P, its own width and height) with the
    // background and, when given, `image` fitted into it. False when the
    // scaler could not be set up; the frame then shows the background only.
    bool paint(AVFrame* frame, const Image& image);

  private:
    double grey_;
    Scaler scaler_;
};

}  // namespace helper::media
