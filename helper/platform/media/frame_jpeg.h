// A decoded frame written as a JPEG file straight from its YUV planes: the
// samples move from the frame's YCbCr to JPEG's in one pass, with no RGB
// picture, no scaler and no chroma resampling in between.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/ffmpeg.h"

namespace helper::media {

// The JPEG file (4:2:0, `quality` 1..100) of `frame` when it is 8-bit YUV
// 4:2:0 tagged BT.709 or BT.601 (or untagged), in either range; nothing for
// any other frame, or when encoding fails. `planes` holds the converted
// samples and is kept by the caller to be reused for frames of the same size.
std::optional<std::vector<std::uint8_t>> frameJpeg(const AVFrame* frame, int quality,
                                                   Frame& planes);

}  // namespace helper::media
