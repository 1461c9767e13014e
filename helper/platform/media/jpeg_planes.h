// A JPEG screenshot decoded to its YCbCr planes, as the file stores them,
// for the segment packer: no conversion to RGB and back, and the DCT's own
// reduced-size decoding where the frame needs fewer pixels.
#pragma once

#include <cstdint>
#include <span>

#include "platform/media/ffmpeg.h"

namespace helper::media {

// The JPEG in `file` as YUV planes (full range, BT.601, in a padded
// picture: YUV420P, YUV422P, YUV444P, YUV440P, YUV411P or GRAY8 as the file
// is subsampled), decoded at the smallest of TurboJPEG's scales (1/8 to 1)
// that still gives at least minWidth x minHeight, else at full size. Null for
// what is not a YCbCr or greyscale JPEG, or does not decode.
Frame decodeJpegPlanes(std::span<const std::uint8_t> file, int minWidth, int minHeight);

}  // namespace helper::media
