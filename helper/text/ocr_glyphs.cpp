// Pieces of ink found by runs and joined with a union-find.
#include "text/ocr_glyphs.h"

#include <algorithm>
#include <numeric>

namespace helper::recognition {
namespace {

// A pixel is ink where it is darker than this (as in the band finder).
constexpr int kInk = 224;
// No glyph of text read on a screen (150 px headings, 4K screens at scale
// 2 included) is taller than this.
constexpr int kTallestGlyph = 260;
// A piece this many times longer than thick, and at least kRuleLength
// long, is a straight rule, a border or the side of a pane.
constexpr int kRuleAspect = 12;
constexpr int kRuleLength = 40;
// From this height on, a piece with fewer than one and a half pixels a row
// is a single line of pixels.
constexpr int kThinFrom = 24;
// A piece at least kFrameSide wide and tall whose ink fills less than
// 1/kFrameFill of its bounds is a frame drawn around something.
constexpr int kFrameSide = 24;
constexpr int kFrameFill = 25;
// A piece at least kFrameInner wide and tall around a piece at least
// kMinInner tall is a frame.
constexpr int kFrameInner = 12;
constexpr int kMinInner = 3;

int findRoot(std::vector<int>& parent, int i) {
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

bool isGlyph(const Piece& p) {
    const int w = p.width(), h = p.height();
    if (h > kTallestGlyph) return false;
    if (std::max(w, h) >= kRuleLength && std::max(w, h) >= kRuleAspect * std::min(w, h))
        return false;
    if (w >= kFrameSide && h >= kFrameSide &&
        std::int64_t(p.pixels) * kFrameFill < std::int64_t(w) * h)
        return false;
    return true;
}

// A piece with another piece wholly inside its bounds is a frame around
// something (a field, a button, a bubble), not a glyph: no letter of the
// two scripts read here holds a separate piece.
void markFrames(std::vector<Piece>& pieces) {
    std::vector<int> byLeft(pieces.size());
    std::iota(byLeft.begin(), byLeft.end(), 0);
    std::sort(byLeft.begin(), byLeft.end(),
              [&](int a, int b) { return pieces[std::size_t(a)].x0 < pieces[std::size_t(b)].x0; });
    for (Piece& frame : pieces) {
        if (!frame.glyph || frame.width() < kFrameInner || frame.height() < kFrameInner) continue;
        auto first = std::upper_bound(byLeft.begin(), byLeft.end(), frame.x0,
                                      [&](int x, int i) { return x < pieces[std::size_t(i)].x0; });
        for (auto it = first; it != byLeft.end(); ++it) {
            const Piece& inner = pieces[std::size_t(*it)];
            if (inner.x0 >= frame.x1) break;
            if (inner.x1 < frame.x1 && inner.y0 > frame.y0 && inner.y1 < frame.y1 &&
                inner.height() >= kMinInner) {
                frame.glyph = false;
                frame.frame = true;
                break;
            }
        }
    }
}

}  // namespace

bool Piece::singleLine() const {
    return height() >= kThinFrom && 2 * pixels < 3 * height();
}

InkPieces findPieces(const GreyImage& ink, const GreyImage& edges) {
    InkPieces out;
    out.width = ink.width;
    out.height = ink.height;
    out.rowStart.assign(std::size_t(std::max(0, ink.height)) + 1, 0);
    if (ink.width <= 0 || ink.height <= 0) return out;
    std::vector<int> parent;
    const std::uint8_t* in = ink.pixels.data();
    const std::uint8_t* ed = edges.pixels.empty() ? nullptr : edges.pixels.data();
    std::size_t previous = 0;  // first run of the row above
    for (int y = 0; y < ink.height; ++y) {
        const std::size_t row = std::size_t(y) * ink.width;
        out.rowStart[std::size_t(y)] = out.runs.size();
        for (int x = 0; x < ink.width;) {
            auto inked = [&](int i) { return in[row + i] < kInk || (ed && ed[row + i] < kInk); };
            if (!inked(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < ink.width && inked(x)) ++x;
            const int id = int(parent.size());
            parent.push_back(id);
            // 8-connected: a run above touching [start - 1, x] joins it.
            for (std::size_t k = previous; k < out.rowStart[std::size_t(y)]; ++k) {
                const InkRun& above = out.runs[k];
                if (above.x1 < start) continue;
                if (above.x0 > x) break;
                const int a = findRoot(parent, above.piece), b = findRoot(parent, id);
                if (a != b) parent[std::size_t(std::max(a, b))] = std::min(a, b);
            }
            out.runs.push_back({start, x, id});
        }
        previous = out.rowStart[std::size_t(y)];
    }
    out.rowStart[std::size_t(ink.height)] = out.runs.size();
    // Roots numbered densely, then each piece's bounds and pixels.
    std::vector<int> number(parent.size(), -1);
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const int r = findRoot(parent, int(i));
        if (number[std::size_t(r)] < 0) {
            number[std::size_t(r)] = int(out.pieces.size());
            out.pieces.push_back({ink.width, ink.height, 0, 0, 0, false});
        }
    }
    for (int y = 0; y < ink.height; ++y)
        for (std::size_t k = out.rowStart[std::size_t(y)]; k < out.rowStart[std::size_t(y) + 1];
             ++k) {
            InkRun& run = out.runs[k];
            run.piece = number[std::size_t(findRoot(parent, run.piece))];
            Piece& p = out.pieces[std::size_t(run.piece)];
            p.x0 = std::min(p.x0, run.x0);
            p.x1 = std::max(p.x1, run.x1);
            p.y0 = std::min(p.y0, y);
            p.y1 = std::max(p.y1, y + 1);
            p.pixels += run.x1 - run.x0;
        }
    for (Piece& p : out.pieces) p.glyph = isGlyph(p);
    markFrames(out.pieces);
    return out;
}

}  // namespace helper::recognition
