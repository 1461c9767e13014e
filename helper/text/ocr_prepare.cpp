// Turning a screenshot into the picture the recogniser reads best.
#include "text/ocr_prepare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/ocr_buffers.h"
#include "text/ocr_stripes.h"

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

// 1 for every pixel whose square neighbourhood of radius `radius` spans at
// most kFlatSpread grey levels, else 0: minimum and maximum filtered
// separably, each pass as whole-row operations the compiler vectorises
// (this runs over every pixel of every screen), rows split among `workers`
// threads.
std::vector<std::uint8_t> flatPixels(const GreyImage& g, int radius, int workers) {
    const int w = g.width, h = g.height;
    std::vector<std::uint8_t> rowLo = takeBuffer(g.pixels.size(), 0),
                              rowHi = takeBuffer(g.pixels.size(), 0);
    inStripes(h, workers, [&, w, radius](int from, int to) {
        // Rows padded with copies of their end pixels, so the window needs
        // no bounds checks (a copy changes neither minimum nor maximum).
        std::vector<std::uint8_t> padded(std::size_t(w + 2 * radius));
        for (int y = from; y < to; ++y) {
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
                // One array per loop: with two the compiler did not
                // vectorise them.
                for (int x = 0, n = w; x < n; ++x) a[x] = std::min(a[x], p[x]);
                for (int x = 0, n = w; x < n; ++x) b[x] = std::max(b[x], p[x]);
            }
        }
    });
    std::vector<std::uint8_t> flat = takeBuffer(g.pixels.size(), 0);
    inStripes(h, workers, [&, w, h, radius](int from, int to) {
        std::vector<std::uint8_t> range(2 * std::size_t(w));
        std::uint8_t* const a = range.data();
        std::uint8_t* const b = a + w;
        for (int y = from; y < to; ++y) {
            const int first = std::max(0, y - radius), last = std::min(h - 1, y + radius);
            std::copy_n(rowLo.data() + std::size_t(first) * w, w, a);
            std::copy_n(rowHi.data() + std::size_t(first) * w, w, b);
            for (int k = first + 1; k <= last; ++k) {
                const std::uint8_t* pa = rowLo.data() + std::size_t(k) * w;
                const std::uint8_t* pb = rowHi.data() + std::size_t(k) * w;
                for (int x = 0, n = w; x < n; ++x) a[x] = std::min(a[x], pa[x]);
                for (int x = 0, n = w; x < n; ++x) b[x] = std::max(b[x], pb[x]);
            }
            std::uint8_t* f = flat.data() + std::size_t(y) * w;
            for (int x = 0, n = w; x < n; ++x) f[x] = std::uint8_t(b[x] - a[x]) <= kFlatSpread;
        }
    });
    keepBuffer(std::move(rowLo));
    keepBuffer(std::move(rowHi));
    return flat;
}

// Ink level of `value` against background `bg`: 255 for no difference, 0
// for the largest difference that background allows.
std::uint8_t contrast(int value, int bg) {
    int distance = std::abs(value - bg);
    int room = std::max({bg, 255 - bg, 64});
    return std::uint8_t(255 - std::min(255, distance * 255 / room));
}

}  // namespace

GreyImage toGrey(const Bitmap& bitmap, int workers) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.stride < std::size_t(bitmap.width) * 4 ||
        bitmap.pixels.size() <
            bitmap.stride * std::size_t(bitmap.height - 1) + std::size_t(bitmap.width) * 4)
        return {};
    const int w = bitmap.width;
    GreyImage grey{w, bitmap.height, takeBuffer(std::size_t(w) * std::size_t(bitmap.height), 0)};
    // Byte offsets of red and blue within a pixel.
    const int r = bitmap.format == PixelFormat::RGBA ? 0 : 2, b = 2 - r;
    const std::uint8_t* const in = bitmap.pixels.data();
    std::uint8_t* const out = grey.pixels.data();
    const std::size_t stride = bitmap.stride;
    inStripes(bitmap.height, workers, [=](int from, int to) {
        for (int y = from; y < to; ++y) {
            const std::uint8_t* p = in + std::size_t(y) * stride;
            std::uint8_t* o = out + std::size_t(y) * w;
            for (int x = 0; x < w; ++x, p += 4)
                o[x] = std::uint8_t((p[r] * 77u + p[1] * 150u + p[b] * 29u + 128u) >> 8);
        }
    });
    return grey;
}

GreyImage inkOnWhite(const GreyImage& g, int radius, GreyImage* edges, int workers) {
    const int w = g.width, h = g.height;
    GreyImage out{w, h, takeBuffer(g.pixels.size(), 255)};
    if (w <= 0 || h <= 0) return out;
    if (edges) *edges = GreyImage{w, h, takeBuffer(g.pixels.size(), 255)};
    // Every flat pixel counts as background, even in short stretches: the
    // padding of a bubble or button around its text is only a few pixels.
    std::vector<std::uint8_t> flat = flatPixels(g, radius, workers);
    // The passes below go through plain pointers: a byte stored through a
    // vector reached from the lambda could be that vector's own pointer as
    // far as the compiler knows, and reloading it made them twice as slow.
    const std::uint8_t* const flats = flat.data();
    const std::uint8_t* const grey = g.pixels.data();
    std::uint8_t* const inks = out.pixels.data();
    std::uint8_t* const edgeInks = edges ? edges->pixels.data() : nullptr;
    auto background = [flats, w](int x, int y) { return flats[std::size_t(y) * w + x] != 0; };
    auto at = [grey, w](int x, int y) { return int(grey[std::size_t(y) * w + x]); };
    inStripes(h, workers, [&, w, h, radius](int from, int to) {
        // Per column, the row of the nearest background pixel above the
        // current row (-1: none; kUnknown: not looked for yet), and the
        // nearest at or below it (-1: none; stale once the current row has
        // passed it). Both are looked up only for pixels that are not
        // background, scanning the column from there: the scans of a column
        // never overlap, so each costs at most the picture's height.
        constexpr int kUnknown = -2;
        std::vector<int> columns(4 * std::size_t(w));
        int* const above = columns.data();
        int* const below = above + w;
        int* const left = below + w;
        int* const right = left + w;
        std::fill_n(above, 2 * std::size_t(w), kUnknown);
        // The last row of this stripe that is background throughout.
        int flatRow = -1;
        for (int y = from; y < to; ++y) {
            const std::size_t row = std::size_t(y) * w;
            // Screens are mostly background: a row of it only moves the
            // nearest background above every column.
            if (!std::memchr(flats + row, 0, std::size_t(w))) {
                flatRow = y;
                continue;
            }
            for (int x = 0, last = -1; x < w; ++x) left[x] = last = background(x, y) ? x : last;
            for (int x = w - 1, last = -1; x >= 0; --x)
                right[x] = last = background(x, y) ? x : last;
            for (int x = 0, n = w; x < n; ++x) {
                if (background(x, y)) {
                    above[x] = y;
                    continue;
                }
                int& up = above[x];
                if (up == kUnknown && flatRow < 0) {
                    up = y - 1;
                    while (up >= 0 && !background(x, up)) --up;
                }
                const int upRow = std::max(up, flatRow);
                int& down = below[x];
                if (down != -1 && down < y) {
                    down = y + 1;
                    while (down < h && !background(x, down)) ++down;
                    if (down == h) down = -1;
                }
                // The pixel is compared with the closest background pixels
                // in the four directions, and takes the one nearest its own
                // value as the area it sits in: text differs from its own
                // area's background most, and an area's edge matches one
                // side exactly.
                //
                // A pixel close to two areas of clearly different shades,
                // with a value between theirs, is the antialiased edge
                // between them (the rounded corner of a bubble), not ink.
                const int value = at(x, y);
                int bg = -1, nearLo = 256, nearHi = -1;
                auto consider = [&](int cx, int cy, int distance) {
                    if (cx < 0 || cy < 0) return;
                    int candidate = at(cx, cy);
                    if (bg < 0 || std::abs(candidate - value) < std::abs(bg - value))
                        bg = candidate;
                    if (distance <= radius + 2) {
                        nearLo = std::min(nearLo, candidate);
                        nearHi = std::max(nearHi, candidate);
                    }
                };
                consider(left[x], left[x] < 0 ? -1 : y, x - left[x]);
                consider(right[x], right[x] < 0 ? -1 : y, right[x] - x);
                consider(upRow < 0 ? -1 : x, upRow, y - upRow);
                consider(down < 0 ? -1 : x, down, down - y);
                const std::uint8_t ink = contrast(value, bg < 0 ? 255 : bg);
                if (nearHi - nearLo > 2 * kFlatSpread && value >= nearLo && value <= nearHi) {
                    if (edgeInks) edgeInks[row + x] = ink;
                    continue;
                }
                inks[row + x] = ink;
            }
        }
    });
    keepBuffer(std::move(flat));
    return out;
}

void removeBoxes(GreyImage& g, int ruleLength, std::vector<std::uint8_t>* erased, int workers) {
    const int w = g.width, h = g.height;
    std::vector<std::uint8_t> ruleMarks = takeBuffer(g.pixels.size(), 0),
                              sideMarks = takeBuffer(g.pixels.size(), 0);
    // Plain pointers in the passes, as in inkOnWhite.
    std::uint8_t* const grey = g.pixels.data();
    std::uint8_t* const rule = ruleMarks.data();
    std::uint8_t* const side = sideMarks.data();
    auto ink = [grey, w](int x, int y) { return grey[std::size_t(y) * w + x] < kRuleInk; };
    // Rows without ink (most of a screen) hold no rule and no side.
    std::vector<char> rowInkMarks(static_cast<std::size_t>(h));
    char* const rowInk = rowInkMarks.data();
    inStripes(h, workers, [&, w, ruleLength](int from, int to) {
        for (int y = from; y < to; ++y) {
            const std::uint8_t* p = grey + std::size_t(y) * w;
            std::uint8_t least = 255;
            for (int x = 0, n = w; x < n; ++x) least = std::min(least, p[x]);
            rowInk[y] = least < kRuleInk;
            for (int x = 0; x < w && rowInk[y];) {
                int start = x;
                while (x < w && ink(x, y)) ++x;
                if (x - start >= ruleLength)
                    std::fill(rule + std::size_t(y) * w + start, rule + std::size_t(y) * w + x, 1);
                if (x == start) ++x;
            }
        }
    });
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
    // A side's corners reach a few columns into the next thread's stripe:
    // marks are made as atomic stores of the same value, in any order.
    auto mark = [&](std::size_t i) {
        std::atomic_ref<std::uint8_t>(side[i]).store(1, std::memory_order_relaxed);
    };
    auto endRun = [&](int x, int start, int y) {
        if (y - start >= 6 && nearRule(x, start - 1, -1) && nearRule(x, y, 1)) {
            for (int k = start; k < y; ++k) mark(std::size_t(k) * w + x);
            // The rounded corners between the side and its rules: left
            // alone they are specks the recogniser reads as punctuation.
            for (int dy = 1; dy <= kCorner; ++dy)
                for (int dx = -kCorner; dx <= kCorner; ++dx)
                    for (int cy : {start - dy, y - 1 + dy}) {
                        const int cx = x + dx;
                        if (cx >= 0 && cy >= 0 && cx < w && cy < h && ink(cx, cy))
                            mark(std::size_t(cy) * w + cx);
                    }
        }
    };
    // Vertical runs of ink that are not rules, found row by row (the
    // picture is stored by rows) in each thread's columns; `top` holds each
    // column's open run.
    inStripes(w, workers, [&, w, h](int from, int to) {
        std::vector<int> top(static_cast<std::size_t>(w), -1);
        int open = 0;
        for (int y = 0; y <= h; ++y) {
            if (y < h && !rowInk[y] && open == 0) continue;
            for (int x = from; x < to; ++x) {
                const bool inRun = y < h && ink(x, y) && !rule[std::size_t(y) * w + x];
                int& start = top[std::size_t(x)];
                if (inRun && start < 0) {
                    start = y;
                    ++open;
                }
                if (!inRun && start >= 0) {
                    endRun(x, start, y);
                    start = -1;
                    --open;
                }
            }
        }
    });
    if (erased) *erased = takeBuffer(g.pixels.size(), 0);
    std::uint8_t* const marks = erased ? erased->data() : nullptr;
    inStripes(h, workers, [&, w](int from, int to) {
        for (int y = from; y < to; ++y) {
            if (!rowInk[y]) continue;
            for (std::size_t i = std::size_t(y) * w; i < std::size_t(y + 1) * w; ++i)
                if (rule[i] || side[i]) {
                    grey[i] = 255;
                    if (marks) marks[i] = 1;
                }
        }
    });
    keepBuffer(std::move(ruleMarks));
    keepBuffer(std::move(sideMarks));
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
