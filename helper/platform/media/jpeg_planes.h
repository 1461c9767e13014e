// JPEG files to and from their YCbCr planes, as the file stores them: the
// segment packer reads screenshots this way (no conversion to RGB and back,
// and the DCT's own reduced-size decoding where the frame needs fewer
// pixels), and the frame extractor writes frames this way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/media/ffmpeg.h"

namespace helper::media {

// The JPEG in `file` as YUV planes (full range, BT.601, in a padded
// picture: YUV420P, YUV422P, YUV444P, YUV440P, YUV411P or GRAY8 as the file
// is subsampled), decoded at the smallest of TurboJPEG's scales (1/8 to 1)
// that still gives at least minWidth x minHeight, else at full size. Null for
// what is not a YCbCr or greyscale JPEG, or does not decode.
Frame decodeJpegPlanes(std::span<const std::uint8_t> file, int minWidth, int minHeight);

// A baseline 4:2:0 JPEG file at `quality` (1..100) of `planes`, YUV420P
// holding JPEG's YCbCr (BT.601, full range). Only the picture's samples are
// read, none of a row's or plane's padding. Nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> encodeJpegPlanes(const AVFrame* planes, int quality);

}  // namespace helper::media
