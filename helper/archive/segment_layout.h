// The geometry and naming rules of a segment, as plain arithmetic: the one
// frame size for a list of screenshots, where each screenshot lands in its
// frame, and the name the movie is written under until it is complete.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/image.h"

namespace helper {

// Segment encoding targets.
inline constexpr int kSegmentMaxWidth = 1920;
inline constexpr int kSegmentMaxHeight = 1200;
inline constexpr long kSegmentBitRate = 320000;    // bits per second, on average
inline constexpr int kSegmentMaxKeyInterval = 30;  // frames between key frames
inline constexpr double kSegmentBackgroundGrey = 0.08;

// The even frame size for images whose largest width and height (taken
// independently) are maxWidth and maxHeight: scaled down, never up, to fit
// 1920 x 1200, then truncated and rounded down to even numbers. Nothing when
// no image is given.
std::optional<ImageSize> segmentFrameSize(const std::vector<std::optional<ImageSize>>& images);

// An image of iw x ih fitted into the frame keeping its aspect ratio and
// centred, enlarged when smaller; in frame pixels, not rounded.
struct FrameRect {
    double x = 0, y = 0, width = 0, height = 0;
};
FrameRect fitInFrame(ImageSize frame, ImageSize image);

// The whole-pixel rectangle a fitted image is drawn into: the exact one
// rounded, with its origin on an even pixel so that it starts on a chroma
// sample of the 4:2:0 frame, and kept inside the frame.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};
PixelRect chromaAlignedRect(ImageSize frame, const FrameRect& exact);

// Where the movie for `out` is written until it is complete: `out` with this
// suffix (or a short hidden name with it, when that name would be too long).
inline constexpr const char* kSegmentTemporarySuffix = ".part.mov";

}  // namespace helper
