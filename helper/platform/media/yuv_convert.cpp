#include "platform/media/yuv_convert.h"

#include <algorithm>
#include <cmath>

namespace helper::media {
namespace {

constexpr int kShift = 16;
constexpr double kOne = 1 << kShift;

std::int32_t fixed(double x) {
    return static_cast<std::int32_t>(std::lround(x * kOne));
}

inline std::uint8_t clampTo(std::int32_t fixed, int low, int high) {
    return static_cast<std::uint8_t>(std::clamp(fixed >> kShift, low, high));
}

}  // namespace

bool fullRangeFrame(const AVFrame* frame) {
    return frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
}

std::optional<YccSpace> frameSpace(const AVFrame* frame) {
    const bool full = fullRangeFrame(frame);
    switch (frame->colorspace) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_UNSPECIFIED:
            return YccSpace{kBt709Space.kr, kBt709Space.kb, full};
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return YccSpace{kJpegSpace.kr, kJpegSpace.kb, full};
        default:
            return std::nullopt;
    }
}

YccConversion::YccConversion(YccSpace from, YccSpace to) {
    // `from` YCbCr to RGB, then RGB to `to` YCbCr, written out as the 3x3
    // product. Its first column is (1, 0, 0): grey maps to grey.
    const double krIn = from.kr, kbIn = from.kb, krOut = to.kr, kbOut = to.kb;
    const double kgIn = 1 - krIn - kbIn, kgOut = 1 - krOut - kbOut;
    // R, G and B per unit of Cb and of Cr (Y adds 1 to each).
    const double rCr = 2 * (1 - krIn), bCb = 2 * (1 - kbIn);
    const double gCb = -bCb * kbIn / kgIn, gCr = -rCr * krIn / kgIn;
    auto luma = [&](double r, double g, double b) { return krOut * r + kgOut * g + kbOut * b; };
    const double yCb = luma(0, gCb, bCb), yCr = luma(rCr, gCr, 0);
    const double cbCb = (bCb - yCb) / (2 * (1 - kbOut)), cbCr = (0 - yCr) / (2 * (1 - kbOut));
    const double crCb = (0 - yCb) / (2 * (1 - krOut)), crCr = (rCr - yCr) / (2 * (1 - krOut));
    // The ranges: samples are brought to full-range units (a factor of
    // exactly 1 for full-range input), then into the output's range.
    const double lumaLowIn = from.fullRange ? 0 : 16, lumaLowOut = to.fullRange ? 0 : 16;
    const double toFullLuma = from.fullRange ? 1.0 : 255.0 / 219.0;
    const double toFullChroma = from.fullRange ? 1.0 : 255.0 / 224.0;
    const double lumaScale = (to.fullRange ? 255.0 : 219.0) / 255.0;
    const double chromaScale = (to.fullRange ? 255.0 : 224.0) / 255.0;

    for (int v = 0; v < 256; ++v) {
        const double y = (v - lumaLowIn) * toFullLuma, c = (v - 128) * toFullChroma;
        lumaFromY_[v] = fixed(lumaLowOut + lumaScale * y + 0.5);
        lumaFromCb_[v] = fixed(lumaScale * yCb * c);
        lumaFromCr_[v] = fixed(lumaScale * yCr * c);
        cbFromCb_[v] = fixed(128 + chromaScale * cbCb * c + 0.5);
        cbFromCr_[v] = fixed(chromaScale * cbCr * c);
        crFromCb_[v] = fixed(128 + chromaScale * crCb * c + 0.5);
        crFromCr_[v] = fixed(chromaScale * crCr * c);
    }
    lumaLow_ = to.fullRange ? 0 : 16, lumaHigh_ = to.fullRange ? 255 : 235;
    chromaLow_ = to.fullRange ? 0 : 16, chromaHigh_ = to.fullRange ? 255 : 240;
}

Ycc YccConversion::operator()(Ycc in) const {
    auto byte = [](int v) { return std::clamp(v, 0, 255); };
    int y = byte(in.y), cb = byte(in.cb), cr = byte(in.cr);
    return {clampTo(lumaFromY_[y] + lumaFromCb_[cb] + lumaFromCr_[cr], lumaLow_, lumaHigh_),
            clampTo(cbFromCb_[cb] + cbFromCr_[cr], chromaLow_, chromaHigh_),
            clampTo(crFromCb_[cb] + crFromCr_[cr], chromaLow_, chromaHigh_)};
}

void YccConversion::planes(const AVFrame* source, AVFrame* target, int x, int y, int firstRow,
                           int endRow) const {
    const int width = source->width, height = source->height;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (int cy = std::max(firstRow, 0); cy < std::min(endRow, chromaHeight); ++cy) {
        const std::uint8_t* cbIn = source->data[1] + cy * source->linesize[1];
        const std::uint8_t* crIn = source->data[2] + cy * source->linesize[2];
        std::uint8_t* cbOut = target->data[1] + (y / 2 + cy) * target->linesize[1] + x / 2;
        std::uint8_t* crOut = target->data[2] + (y / 2 + cy) * target->linesize[2] + x / 2;
        const int rows = std::min(2, height - 2 * cy);
        const std::uint8_t* yIn[2] = {source->data[0] + 2 * cy * source->linesize[0],
                                      source->data[0] + (2 * cy + rows - 1) * source->linesize[0]};
        std::uint8_t* yOut[2] = {
            target->data[0] + (y + 2 * cy) * target->linesize[0] + x,
            target->data[0] + (y + 2 * cy + rows - 1) * target->linesize[0] + x};
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const int cb = cbIn[cx], cr = crIn[cx];
            cbOut[cx] = clampTo(cbFromCb_[cb] + cbFromCr_[cr], chromaLow_, chromaHigh_);
            crOut[cx] = clampTo(crFromCb_[cb] + crFromCr_[cr], chromaLow_, chromaHigh_);
            const std::int32_t correction = lumaFromCb_[cb] + lumaFromCr_[cr];
            const int columns = std::min(2, width - 2 * cx);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    yOut[r][2 * cx + c] =
                        clampTo(lumaFromY_[yIn[r][2 * cx + c]] + correction, lumaLow_, lumaHigh_);
        }
    }
}

}  // namespace helper::media
