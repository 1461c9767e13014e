#include "platform/media/yuv_convert.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace helper::media {
namespace {

constexpr int kShift = 16;
constexpr double kOne = 1 << kShift;

// Per-byte contributions in 16.16 fixed point, rounding included where a
// sum starts, so each output sample is a few additions and one shift.
struct Tables {
    std::array<std::int32_t, 256> lumaFromY, lumaFromCb, lumaFromCr;
    std::array<std::int32_t, 256> cbFromCb, cbFromCr, crFromCb, crFromCr;
};

Tables makeTables() {
    // Full-range BT.601 YCbCr to RGB, then RGB to BT.709 YCbCr, written out
    // as the 3x3 product. Its first column is (1, 0, 0): grey maps to grey.
    const double kr601 = 0.299, kb601 = 0.114, kr709 = 0.2126, kb709 = 0.0722;
    const double kg601 = 1 - kr601 - kb601, kg709 = 1 - kr709 - kb709;
    // R, G and B per unit of Cb and of Cr (Y adds 1 to each).
    const double rCr = 2 * (1 - kr601), bCb = 2 * (1 - kb601);
    const double gCb = -bCb * kb601 / kg601, gCr = -rCr * kr601 / kg601;
    auto luma = [&](double r, double g, double b) { return kr709 * r + kg709 * g + kb709 * b; };
    const double yCb = luma(0, gCb, bCb), yCr = luma(rCr, gCr, 0);
    const double cbCb = (bCb - yCb) / (2 * (1 - kb709)), cbCr = (0 - yCr) / (2 * (1 - kb709));
    const double crCb = (0 - yCb) / (2 * (1 - kr709)), crCr = (rCr - yCr) / (2 * (1 - kr709));
    const double lumaScale = 219.0 / 255.0, chromaScale = 224.0 / 255.0;

    Tables t{};
    for (int v = 0; v < 256; ++v) {
        const double c = v - 128;
        auto fixed = [](double x) { return static_cast<std::int32_t>(std::lround(x * kOne)); };
        t.lumaFromY[v] = fixed(16 + lumaScale * v + 0.5);
        t.lumaFromCb[v] = fixed(lumaScale * yCb * c);
        t.lumaFromCr[v] = fixed(lumaScale * yCr * c);
        t.cbFromCb[v] = fixed(128 + chromaScale * cbCb * c + 0.5);
        t.cbFromCr[v] = fixed(chromaScale * cbCr * c);
        t.crFromCb[v] = fixed(128 + chromaScale * crCb * c + 0.5);
        t.crFromCr[v] = fixed(chromaScale * crCr * c);
    }
    return t;
}

const Tables& tables() {
    static const Tables t = makeTables();
    return t;
}

inline std::uint8_t clampTo(std::int32_t fixed, int low, int high) {
    return static_cast<std::uint8_t>(std::clamp(fixed >> kShift, low, high));
}

}  // namespace

Ycc jpegToSegment(Ycc in) {
    const Tables& t = tables();
    auto byte = [](int v) { return std::clamp(v, 0, 255); };
    int y = byte(in.y), cb = byte(in.cb), cr = byte(in.cr);
    return {clampTo(t.lumaFromY[y] + t.lumaFromCb[cb] + t.lumaFromCr[cr], 16, 235),
            clampTo(t.cbFromCb[cb] + t.cbFromCr[cr], 16, 240),
            clampTo(t.crFromCb[cb] + t.crFromCr[cr], 16, 240)};
}

void convertJpegPlanes(const AVFrame* source, AVFrame* target, int x, int y) {
    const Tables& t = tables();
    const int width = source->width, height = source->height;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (int cy = 0; cy < chromaHeight; ++cy) {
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
            cbOut[cx] = clampTo(t.cbFromCb[cb] + t.cbFromCr[cr], 16, 240);
            crOut[cx] = clampTo(t.crFromCb[cb] + t.crFromCr[cr], 16, 240);
            const std::int32_t correction = t.lumaFromCb[cb] + t.lumaFromCr[cr];
            const int columns = std::min(2, width - 2 * cx);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    yOut[r][2 * cx + c] =
                        clampTo(t.lumaFromY[yIn[r][2 * cx + c]] + correction, 16, 235);
        }
    }
}

}  // namespace helper::media
