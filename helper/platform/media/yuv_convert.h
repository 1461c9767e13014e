// Moves YCbCr samples from one encoding (matrix and range) to another
// without a round trip through RGB: grey stays grey under every matrix, so
// the chroma of one sample depends on that sample's chroma alone, and luma
// takes a small correction from the chroma of its 2x2 block. The extractor
// moves a decoded frame's samples into JPEG's YCbCr (BT.601 matrix, full
// range); segments written in BT.709 limited range need the full change,
// segments in JPEG's own encoding come out unchanged.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

namespace helper::media {

// One YCbCr colour, 8 bits per sample.
struct Ycc {
    int y = 0, cb = 0, cr = 0;
    bool operator==(const Ycc&) const = default;
};

// A YCbCr encoding: the luma weights of red and blue, and whether samples
// use all of 0..255 or the limited range (luma 16..235, chroma 16..240).
struct YccSpace {
    double kr = 0, kb = 0;
    bool fullRange = false;
};
inline constexpr YccSpace kJpegSpace{0.299, 0.114, true};
inline constexpr YccSpace kBt709Space{0.2126, 0.0722, false};

// Whether a frame's samples use all of 0..255, by its range tag or its
// pixel format.
bool fullRangeFrame(const AVFrame* frame);

// The encoding a frame's colour tags name, when it is one of BT.709 and
// BT.601 (an untagged matrix counts as BT.709, the usual default).
std::optional<YccSpace> frameSpace(const AVFrame* frame);

class YccConversion {
  public:
    YccConversion(YccSpace from, YccSpace to);

    Ycc operator()(Ycc in) const;

    // Converts the YUV 4:2:0 planes of `source` into the rectangle of
    // `target` (YUV 4:2:0) whose top left corner is (x, y); x and y are
    // even and the rectangle lies inside target. Only the samples of the
    // rectangle are read and written. With a band of chroma rows
    // [firstRow, endRow), only the samples of those rows and the luma rows
    // they cover, so that bands can be converted side by side.
    void planes(const AVFrame* source, AVFrame* target, int x, int y, int firstRow = 0,
                int endRow = INT_MAX) const;

  private:
    // Per-byte contributions in 16.16 fixed point, rounding included where
    // a sum starts, so each output sample is a few additions and one shift.
    std::array<std::int32_t, 256> lumaFromY_, lumaFromCb_, lumaFromCr_;
    std::array<std::int32_t, 256> cbFromCb_, cbFromCr_, crFromCb_, crFromCr_;
    int lumaLow_, lumaHigh_, chromaLow_, chromaHigh_;
};

}  // namespace helper::media
