// Turning a screenshot into the picture the recogniser reads best.
#include "text/ocr_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace helper::recognition {
namespace {

// A pixel belongs to a flat area when its 5x5 neighbourhood spans at most
// this many grey levels: screen backgrounds are flat, while the strokes of
// antialiased text never are.
constexpr int kFlatSpread = 12;
// How far the rounded corner of a box reaches from the end of its side.
constexpr int kCorner = 3;
// Grey levels below this count as ink when looking for rules.
constexpr int kRuleInk = 192;

// Per-pixel minimum and maximum over the square of radius `radius`,
// filtered separably, each pass as whole-row operations the compiler
// vectorises (this runs over every pixel of every screen).
void neighbourhoodRange(const GreyImage& g, int radius, std::vector<std::uint8_t>& lo,
                        std::vector<std::uint8_t>& hi) {
    const int w = g.width, h = g.height;
    std::vector<std::uint8_t> rowLo(g.pixels.size()), rowHi(g.pixels.size());
    // Rows padded with copies of their end pixels, so the window needs no
    // bounds checks (a copy changes neither minimum nor maximum).
    std::vector<std::uint8_t> padded(std::size_t(w + 2 * radius));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = g.pixels.data() + std::size_t(y) * w;
        std::fill_n(padded.begin(), radius, row[0]);
        std::copy_n(row, w, padded.begin() + radius);
        std::fill_n(padded.begin() + radius + w, radius, row[w - 1]);
        std::uint8_t* a = rowLo.data() + std::size_t(y) * w;
        std::uint8_t* b = rowHi.data() + std::size_t(y) * w;
        std::copy_n(padded.begin(), w, a);
        std::copy_n(padded.begin(), w, b);
        for (int k = 1; k <= 2 * radius; ++k) {
            const std::uint8_t* p = padded.data() + k;
            for (int x = 0; x < w; ++x) {
                a[x] = std::min(a[x], p[x]);
                b[x] = std::max(b[x], p[x]);
            }
        }
    }
    lo.resize(g.pixels.size());
    hi.resize(g.pixels.size());
    for (int y = 0; y < h; ++y) {
        std::uint8_t* a = lo.data() + std::size_t(y) * w;
        std::uint8_t* b = hi.data() + std::size_t(y) * w;
        const int first = std::max(0, y - radius), last = std::min(h - 1, y + radius);
        std::copy_n(rowLo.data() + std::size_t(first) * w, w, a);
        std::copy_n(rowHi.data() + std::size_t(first) * w, w, b);
        for (int k = first + 1; k <= last; ++k) {
            const std::uint8_t* pa = rowLo.data() + std::size_t(k) * w;
            const std::uint8_t* pb = rowHi.data() + std::size_t(k) * w;
            for (int x = 0; x < w; ++x) {
                a[x] = std::min(a[x], pa[x]);
                b[x] = std::max(b[x], pb[x]);
            }
        }
    }
}

// Ink level of `value` against background `bg`: 255 for no difference, 0
// for the largest difference that background allows.
std::uint8_t contrast(int value, int bg) {
    int distance = std::abs(value - bg);
    int room = std::max({bg, 255 - bg, 64});
    return std::uint8_t(255 - std::min(255, distance * 255 / room));
}

}  // namespace

GreyImage toGrey(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.stride < std::size_t(bitmap.width) * 4 ||
        bitmap.pixels.size() <
            bitmap.stride * std::size_t(bitmap.height - 1) + std::size_t(bitmap.width) * 4)
        return {};
    GreyImage grey{bitmap.width, bitmap.height, {}};
    grey.pixels.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height));
    // Byte offsets of red and blue within a pixel.
    const int r = bitmap.format == PixelFormat::RGBA ? 0 : 2, b = 2 - r;
    std::uint8_t* out = grey.pixels.data();
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* p = bitmap.pixels.data() + std::size_t(y) * bitmap.stride;
        for (int x = 0; x < bitmap.width; ++x, p += 4)
            *out++ = std::uint8_t((p[r] * 77u + p[1] * 150u + p[b] * 29u + 128u) >> 8);
    }
    return grey;
}

GreyImage inkOnWhite(const GreyImage& g, int radius, GreyImage* edges) {
    const int w = g.width, h = g.height;
    GreyImage out{w, h, std::vector<std::uint8_t>(g.pixels.size(), 255)};
    if (w <= 0 || h <= 0) return out;
    if (edges) *edges = out;
    std::vector<std::uint8_t> lo, hi;
    neighbourhoodRange(g, radius, lo, hi);
    // Every flat pixel counts as background, even in short stretches: the
    // padding of a bubble or button around its text is only a few pixels.
    std::vector<std::uint8_t> flat(g.pixels.size());
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = hi[i] - lo[i] <= kFlatSpread;
    auto background = [&](std::size_t i) { return flat[i] != 0; };
    // Row of the nearest background pixel at or below each pixel, -1 if none.
    std::vector<int> below(g.pixels.size());
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            std::size_t i = std::size_t(y) * w + x;
            below[i] = background(i) ? y : y + 1 < h ? below[i + w] : -1;
        }
    std::vector<int> above(static_cast<std::size_t>(w), -1), left(static_cast<std::size_t>(w)),
        right(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(y) * w;
        for (int x = 0, last = -1; x < w; ++x) left[x] = last = background(row + x) ? x : last;
        for (int x = w - 1, last = -1; x >= 0; --x)
            right[x] = last = background(row + x) ? x : last;
        for (int x = 0; x < w; ++x) {
            if (background(row + x)) {
                above[x] = y;
                continue;
            }
            // The pixel is compared with the closest background pixels in
            // the four directions, and takes the one nearest its own value
            // as the area it sits in: text differs from its own area's
            // background most, and an area's edge matches one side exactly.
            //
            // A pixel close to two areas of clearly different shades, with
            // a value between theirs, is the antialiased edge between them
            // (the rounded corner of a bubble), not ink.
            const int value = g.at(x, y);
            int bg = -1, nearLo = 256, nearHi = -1;
            auto consider = [&](int cx, int cy, int distance) {
                if (cx < 0 || cy < 0) return;
                int candidate = g.at(cx, cy);
                if (bg < 0 || std::abs(candidate - value) < std::abs(bg - value)) bg = candidate;
                if (distance <= radius + 2) {
                    nearLo = std::min(nearLo, candidate);
                    nearHi = std::max(nearHi, candidate);
                }
            };
            consider(left[x], left[x] < 0 ? -1 : y, x - left[x]);
            consider(right[x], right[x] < 0 ? -1 : y, right[x] - x);
            consider(above[x] < 0 ? -1 : x, above[x], y - above[x]);
            consider(below[row + x] < 0 ? -1 : x, below[row + x], below[row + x] - y);
            const std::uint8_t ink = contrast(value, bg < 0 ? 255 : bg);
            if (nearHi - nearLo > 2 * kFlatSpread && value >= nearLo && value <= nearHi) {
                if (edges) edges->pixels[row + x] = ink;
                continue;
            }
            out.pixels[row + x] = ink;
        }
    }
    return out;
}

void removeBoxes(GreyImage& g, int ruleLength, std::vector<std::uint8_t>* erased) {
    const int w = g.width, h = g.height;
    std::vector<char> rule(g.pixels.size(), 0);
    auto ink = [&](int x, int y) { return g.at(x, y) < kRuleInk; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            int start = x;
            while (x < w && ink(x, y)) ++x;
            if (x - start >= ruleLength)
                std::fill(rule.begin() + std::size_t(y) * w + start,
                          rule.begin() + std::size_t(y) * w + x, 1);
            if (x == start) ++x;
        }
    // A box side meets a rule at both ends, give or take the few pixels a
    // rounded corner leaves; `dir` is -1 to look up from the top end, +1 to
    // look down from the bottom end.
    auto nearRule = [&](int x, int y, int dir) {
        for (int step = 0; step <= 2; ++step)
            for (int dx = -3; dx <= 3; ++dx) {
                int yy = y + dir * step, xx = x + dx;
                if (xx >= 0 && yy >= 0 && xx < w && yy < h && rule[std::size_t(yy) * w + xx])
                    return true;
            }
        return false;
    };
    std::vector<char> side(g.pixels.size(), 0);
    // Vertical runs of ink that are not rules, found row by row (the
    // picture is stored by rows); `top` holds each column's open run.
    std::vector<int> top(static_cast<std::size_t>(w), -1);
    auto endRun = [&](int x, int start, int y) {
        if (y - start >= 6 && nearRule(x, start - 1, -1) && nearRule(x, y, 1)) {
            for (int k = start; k < y; ++k) side[std::size_t(k) * w + x] = 1;
            // The rounded corners between the side and its rules: left
            // alone they are specks the recogniser reads as punctuation.
            for (int dy = 1; dy <= kCorner; ++dy)
                for (int dx = -kCorner; dx <= kCorner; ++dx)
                    for (int cy : {start - dy, y - 1 + dy}) {
                        const int cx = x + dx;
                        if (cx >= 0 && cy >= 0 && cx < w && cy < h && ink(cx, cy))
                            side[std::size_t(cy) * w + cx] = 1;
                    }
        }
    };
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inRun = y < h && ink(x, y) && !rule[std::size_t(y) * w + x];
            int& start = top[std::size_t(x)];
            if (inRun && start < 0) start = y;
            if (!inRun && start >= 0) {
                endRun(x, start, y);
                start = -1;
            }
        }
    if (erased) erased->assign(g.pixels.size(), 0);
    for (std::size_t i = 0; i < g.pixels.size(); ++i)
        if (rule[i] || side[i]) {
            g.pixels[i] = 255;
            if (erased) (*erased)[i] = 1;
        }
}

GreyImage enlarge(const GreyImage& g, double factor) {
    if (factor <= 1 || g.width <= 0 || g.height <= 0) return g;
    GreyImage out{int(std::lround(g.width * factor)), int(std::lround(g.height * factor)), {}};
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    // Source coordinate of each target column, in 1/256 pixel, for pixel
    // centres lined up.
    auto source = [factor](int i, int size, int& i0, int& i1, int& frac) {
        int pos = int(std::floor(((i + 0.5) / factor - 0.5) * 256));
        pos = std::max(pos, 0);
        i0 = std::min(pos >> 8, size - 1);
        i1 = std::min(i0 + 1, size - 1);
        frac = pos & 255;
    };
    std::vector<int> x0(out.width), x1(out.width), fx(out.width);
    for (int x = 0; x < out.width; ++x) source(x, g.width, x0[x], x1[x], fx[x]);
    for (int y = 0; y < out.height; ++y) {
        int y0, y1, fy;
        source(y, g.height, y0, y1, fy);
        std::uint8_t* o = out.pixels.data() + std::size_t(y) * out.width;
        for (int x = 0; x < out.width; ++x) {
            int top = g.at(x0[x], y0) * (256 - fx[x]) + g.at(x1[x], y0) * fx[x];
            int bottom = g.at(x0[x], y1) * (256 - fx[x]) + g.at(x1[x], y1) * fx[x];
            o[x] = std::uint8_t((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
        }
    }
    return out;
}

}  // namespace helper::recognition
