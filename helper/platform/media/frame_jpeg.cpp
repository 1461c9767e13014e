#include "platform/media/frame_jpeg.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/cores.h"
#include "platform/media/jpeg_planes.h"
#include "platform/media/yuv_convert.h"

namespace helper::media {
namespace {

// Below this many rows a band is not worth a thread.
constexpr int kRowsPerBand = 128;
constexpr int kMaxBands = 4;

// The conversion in bands of chroma rows side by side: for a 1080p frame
// it is the largest piece of the work after decoding, and the cores that
// decoded are idle by now.
void convert(const YccConversion& conversion, const AVFrame* frame, AVFrame* planes) {
    const int chromaRows = (frame->height + 1) / 2;
    const int bands =
        std::clamp(std::min(chromaRows / kRowsPerBand, platform::usableCores()), 1, kMaxBands);
    if (bands == 1) {
        conversion.planes(frame, planes, 0, 0);
        return;
    }
    const int rows = (chromaRows + bands - 1) / bands;
    std::vector<std::thread> helpers;
    try {
        for (int b = 1; b < bands; ++b)
            helpers.emplace_back(
                [&, b] { conversion.planes(frame, planes, 0, 0, b * rows, (b + 1) * rows); });
    } catch (const std::system_error&) {
        // No thread to be had: the bands not started are done here.
        for (int b = static_cast<int>(helpers.size()) + 1; b < bands; ++b)
            conversion.planes(frame, planes, 0, 0, b * rows, (b + 1) * rows);
    }
    conversion.planes(frame, planes, 0, 0, 0, rows);
    for (auto& t : helpers) t.join();
}

}  // namespace

std::optional<std::vector<std::uint8_t>> frameJpeg(const AVFrame* frame, int quality,
                                                   Frame& planes) {
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        return std::nullopt;
    if (frame->width <= 0 || frame->height <= 0) return std::nullopt;
    auto space = frameSpace(frame);
    if (!space) return std::nullopt;
    if (!planes || planes->width != frame->width || planes->height != frame->height) {
        // Every sample the encoder reads is written below, and it reads no
        // padding: the planes need no zeroing.
        planes.reset(av_frame_alloc());
        if (!planes) return std::nullopt;
        planes->format = AV_PIX_FMT_YUV420P;
        planes->width = frame->width;
        planes->height = frame->height;
        if (av_frame_get_buffer(planes.get(), 0) < 0) {
            planes.reset();
            return std::nullopt;
        }
    }
    convert(YccConversion(*space, kJpegSpace), frame, planes.get());
    return encodeJpegPlanes(planes.get(), quality);
}

}  // namespace helper::media
