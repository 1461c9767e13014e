// Panels and bands of text lines.
#include "text/ocr_layout.h"

#include <algorithm>
#include <cstdlib>

namespace helper::recognition {
namespace {

// Neighbouring pixels at least this far apart in grey level are a boundary.
constexpr int kBoundaryStep = 6;
// A boundary cuts a region when it runs along this share of the region.
constexpr double kBoundaryShare = 0.9;
// Pieces thinner than this hold no text: separator lines, borders.
constexpr int kMinPanel = 8;
// Regions are cut at most this deep; real screens need three or four.
constexpr int kMaxDepth = 6;
// A row holds ink where some pixel is darker than this.
constexpr int kInk = 224;
// Runs of ink rows shorter than this are specks, not text.
constexpr int kMinBand = 4;
// Items on one row at least this far apart, and this many text heights,
// are read as separate cells.
constexpr int kCellGap = 64;
constexpr int kCellGapLines = 16;
// A row with this many edge pixels crosses letters.
constexpr int kEdgeRow = 16;

// Rows y in (r.y, r.y + r.height) where row y - 1 and row y differ along
// nearly all of the region (`vertical` false), or the columns likewise.
std::vector<int> boundaries(const GreyImage& g, const Rect& r, bool vertical) {
    std::vector<int> found;
    const int along = vertical ? r.height : r.width;
    const int across = vertical ? r.width : r.height;
    const int needed = int(along * kBoundaryShare);
    for (int k = 1; k < across; ++k) {
        int count = 0;
        for (int t = 0; t < along; ++t) {
            int x = vertical ? r.x + k : r.x + t, y = vertical ? r.y + t : r.y + k;
            int before = vertical ? g.at(x - 1, y) : g.at(x, y - 1);
            if (std::abs(int(g.at(x, y)) - before) >= kBoundaryStep) ++count;
            // Stop early once the count cannot reach the share any more.
            if (count + (along - t - 1) < needed) break;
        }
        if (count >= needed) found.push_back(k);
    }
    return found;
}

// Cuts `r` at `cuts` (offsets inside it) into pieces, dropping thin ones.
std::vector<Rect> pieces(const Rect& r, const std::vector<int>& cuts, bool vertical) {
    std::vector<Rect> out;
    int start = 0;
    const int size = vertical ? r.width : r.height;
    auto emit = [&](int end) {
        if (end - start >= kMinPanel)
            out.push_back(vertical ? Rect{r.x + start, r.y, end - start, r.height}
                                   : Rect{r.x, r.y + start, r.width, end - start});
        start = end;
    };
    for (int c : cuts) emit(c);
    emit(size);
    return out;
}

void cut(const GreyImage& g, const Rect& r, int depth, std::vector<Rect>& out) {
    if (depth < kMaxDepth)
        for (bool vertical : {false, true}) {
            std::vector<int> cuts = boundaries(g, r, vertical);
            if (cuts.empty()) continue;
            std::vector<Rect> parts = pieces(r, cuts, vertical);
            if (parts.size() == 1 && parts[0] == r) continue;
            for (const Rect& p : parts) cut(g, p, depth + 1, out);
            return;
        }
    out.push_back(r);
}

}  // namespace

std::vector<Rect> findPanels(const GreyImage& grey) {
    std::vector<Rect> out;
    if (grey.width <= 0 || grey.height <= 0) return out;
    cut(grey, Rect{0, 0, grey.width, grey.height}, 0, out);
    return out;
}

std::vector<Band> findBands(const GreyImage& ink, const GreyImage& edges, const Rect& panel) {
    std::vector<bool> inked(std::size_t(panel.height), false);
    auto isInk = [](std::uint8_t v) { return v < kInk; };
    for (int y = 0; y < panel.height; ++y) {
        const std::size_t start = std::size_t(panel.y + y) * ink.width + panel.x;
        const std::uint8_t* row = &ink.pixels[start];
        const std::uint8_t* edge = &edges.pixels[start];
        inked[std::size_t(y)] = std::any_of(row, row + panel.width, isInk) ||
                                std::count_if(edge, edge + panel.width, isInk) >= kEdgeRow;
    }
    struct Run {
        int top, bottom;
    };
    std::vector<Run> runs;
    for (int y = 0; y < panel.height;) {
        if (!inked[std::size_t(y)]) {
            ++y;
            continue;
        }
        int start = y;
        while (y < panel.height && inked[std::size_t(y)]) ++y;
        runs.push_back({start, y});
    }
    // A small run joins a neighbour at least 2.5 times its height when the
    // gap between them is small against that neighbour: dots, accents and the
    // separate parts of a tall glyph belong to its line. Heights are those of
    // the runs as found, so joined runs do not grow into a paragraph.
    const std::size_t n = runs.size();
    std::vector<std::size_t> into(n);
    for (std::size_t i = 0; i < n; ++i) {
        into[i] = i;
        const int h = runs[i].bottom - runs[i].top;
        int best = 0;
        for (std::size_t j : {i - 1, i + 1}) {
            if (j >= n) continue;  // i - 1 wraps for i == 0
            const int other = runs[j].bottom - runs[j].top;
            const int gap = j < i ? runs[i].top - runs[j].bottom : runs[j].top - runs[i].bottom;
            if (2 * other >= 5 * h && gap * 3 <= other && other > best) {
                into[i] = j;
                best = other;
            }
        }
    }
    std::vector<Run> joined;
    for (std::size_t i = 0; i < n; ++i) {
        if (into[i] != i) continue;
        Run r = runs[i];
        for (std::size_t k : {i - 1, i + 1})
            if (k < n && into[k] == i)
                r = {std::min(r.top, runs[k].top), std::max(r.bottom, runs[k].bottom)};
        joined.push_back(r);
    }
    runs = joined;
    std::vector<Band> bands;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int h = runs[i].bottom - runs[i].top;
        if (h < kMinBand) continue;
        // Margin: up to half the text height of blank rows, never past half
        // the gap to the neighbouring runs.
        const int above = i ? (runs[i].top - runs[i - 1].bottom) / 2 : runs[i].top;
        const int below = i + 1 < runs.size() ? (runs[i + 1].top - runs[i].bottom) / 2
                                              : panel.height - runs[i].bottom;
        const int margin = std::max(2, h / 2);
        const int top = runs[i].top - std::min(above, margin);
        const int bottom = runs[i].bottom + std::min(below, margin);
        // Columns: cells of ink, each from its first to its last inked
        // column with a margin of the text's height (the recogniser's time
        // goes with the pixels it is given, and a line rarely spans its
        // panel). Items far apart on one row (a title and a clock at the
        // two ends of a bar) are cells of their own: they are separate
        // things to a reader, and a clock that ticks is read again alone.
        std::vector<bool> used(std::size_t(panel.width), false);
        for (int y = runs[i].top; y < runs[i].bottom; ++y) {
            const std::size_t start = std::size_t(panel.y + y) * ink.width + panel.x;
            for (int x = 0; x < panel.width; ++x)
                if (ink.pixels[start + x] < kInk || edges.pixels[start + x] < kInk)
                    used[std::size_t(x)] = true;
        }
        const int apart = std::max(kCellGap, kCellGapLines * h);
        std::vector<std::pair<int, int>> cells;
        for (int x = 0; x < panel.width; ++x) {
            if (!used[std::size_t(x)]) continue;
            if (!cells.empty() && x - cells.back().second < apart)
                cells.back().second = x + 1;
            else
                cells.push_back({x, x + 1});
        }
        const int side = std::max(8, h);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const int left =
                std::max(c ? (cells[c - 1].second + cells[c].first) / 2 : 0, cells[c].first - side);
            const int right = std::min(
                c + 1 < cells.size() ? (cells[c].second + cells[c + 1].first) / 2 : panel.width,
                cells[c].second + side);
            bands.push_back({Rect{panel.x + left, panel.y + top, right - left, bottom - top},
                             panel.y + runs[i].top, panel.y + runs[i].bottom});
        }
    }
    return bands;
}

}  // namespace helper::recognition
