// Moves JPEG's YCbCr (BT.601 matrix, full range) into the segment's YCbCr
// (BT.709 matrix, limited range) without a round trip through RGB: grey
// stays grey under both matrices, so the chroma of one sample depends on that
// sample's chroma alone, and luma takes a small correction from the chroma
// of its 2x2 block.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace helper::media {

// One full-range BT.601 YCbCr colour as limited-range BT.709.
struct Ycc {
    int y = 0, cb = 0, cr = 0;
    bool operator==(const Ycc&) const = default;
};
Ycc jpegToSegment(Ycc jpeg);

// Converts `source` (YUV 4:2:0 planes holding JPEG's YCbCr) into the
// rectangle of `target` (YUV 4:2:0, the segment's YCbCr) whose top left
// corner is (x, y); x and y are even and the rectangle lies inside target.
void convertJpegPlanes(const AVFrame* source, AVFrame* target, int x, int y);

}  // namespace helper::media
