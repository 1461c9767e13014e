#include "archive/segment_layout.h"

#include <algorithm>
#include <cmath>

namespace helper {

std::optional<ImageSize> segmentFrameSize(const std::vector<std::optional<ImageSize>>& images) {
    int maxW = 0, maxH = 0;
    for (const auto& size : images) {
        if (!size) continue;
        maxW = std::max(maxW, size->width);
        maxH = std::max(maxH, size->height);
    }
    if (maxW <= 0 || maxH <= 0) return std::nullopt;
    double scale = std::min(double(kSegmentMaxWidth) / maxW, 1.0);
    scale = std::min(double(kSegmentMaxHeight) / maxH, scale);
    // Truncation first, then down to even: 2148 * (1920 / 2148) is just
    // below 1920 in double precision and so gives 1918.
    auto even = [](double length) { return static_cast<int>(length) / 2 * 2; };
    // A 1-pixel-wide image gives a width of 0, which no encoder accepts.
    return ImageSize{even(maxW * scale), even(maxH * scale)};
}

FrameRect fitInFrame(ImageSize frame, ImageSize image) {
    double s = std::min(double(frame.width) / image.width, double(frame.height) / image.height);
    double w = image.width * s, h = image.height * s;
    return {(frame.width - w) * 0.5, (frame.height - h) * 0.5, w, h};
}

PixelRect chromaAlignedRect(ImageSize frame, const FrameRect& exact) {
    PixelRect r;
    r.width = std::clamp(static_cast<int>(std::lround(exact.width)), 1, frame.width);
    r.height = std::clamp(static_cast<int>(std::lround(exact.height)), 1, frame.height);
    r.x = (frame.width - r.width) / 2 / 2 * 2;
    r.y = (frame.height - r.height) / 2 / 2 * 2;
    return r;
}

}  // namespace helper
