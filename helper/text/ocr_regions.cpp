// Background regions found on a grid of small cells.
#include "text/ocr_regions.h"

#include <algorithm>
#include <map>

namespace helper::recognition {
namespace {

// Cells of this many pixels square: small enough that the margins between
// lines and around panels hold whole cells, large enough that the grid of a
// 4K screen stays small.
constexpr int kCell = 8;
// A cell is flat when its pixels span at most this many grey levels.
constexpr int kFlatSpread = 12;
// Neighbouring flat cells whose means differ by at most this are one
// region (a gradient changes this little from cell to cell).
constexpr int kSameShade = 4;
// How many rings of cells around a box are looked at for its region.
constexpr int kRings = 4;

int findRoot(std::vector<int>& parent, int i) {
    while (parent[std::size_t(i)] != i) {
        parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        i = parent[std::size_t(i)];
    }
    return i;
}

}  // namespace

Regions::Regions(const GreyImage& g) {
    columns_ = (g.width + kCell - 1) / kCell;
    rows_ = (g.height + kCell - 1) / kCell;
    const std::size_t cells = std::size_t(columns_) * std::size_t(rows_);
    std::vector<int> mean(cells, 0);
    std::vector<std::uint8_t> lo(cells, 255), hi(cells, 0);
    std::vector<int> sum(cells, 0), count(cells, 0);
    for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* row = g.pixels.data() + std::size_t(y) * g.width;
        const std::size_t base = std::size_t(y / kCell) * columns_;
        for (int x = 0; x < g.width; ++x) {
            const std::size_t c = base + std::size_t(x / kCell);
            lo[c] = std::min(lo[c], row[x]);
            hi[c] = std::max(hi[c], row[x]);
            sum[c] += row[x];
            ++count[c];
        }
    }
    std::vector<int> parent(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        parent[c] = int(c);
        mean[c] = count[c] ? sum[c] / count[c] : 0;
    }
    auto flat = [&](std::size_t c) { return hi[c] - lo[c] <= kFlatSpread; };
    auto join = [&](std::size_t a, std::size_t b) {
        if (!flat(a) || !flat(b) || std::abs(mean[a] - mean[b]) > kSameShade) return;
        const int ra = findRoot(parent, int(a)), rb = findRoot(parent, int(b));
        if (ra != rb) parent[std::size_t(std::max(ra, rb))] = std::min(ra, rb);
    };
    for (int cy = 0; cy < rows_; ++cy)
        for (int cx = 0; cx < columns_; ++cx) {
            const std::size_t c = std::size_t(cy) * columns_ + cx;
            if (cx + 1 < columns_) join(c, c + 1);
            if (cy + 1 < rows_) join(c, c + columns_);
        }
    label_.assign(cells, -1);
    for (std::size_t c = 0; c < cells; ++c) {
        if (!flat(c)) continue;
        const int l = label_[c] = findRoot(parent, int(c));
        const int x = int(c % std::size_t(columns_)) * kCell,
                  y = int(c / std::size_t(columns_)) * kCell;
        const Bounds cell{x, y, std::min(g.width, x + kCell), std::min(g.height, y + kCell)};
        auto [it, fresh] = bounds_.try_emplace(l, cell);
        Bounds& b = it->second;
        if (!fresh)
            b = {std::min(b.x0, cell.x0), std::min(b.y0, cell.y0), std::max(b.x1, cell.x1),
                 std::max(b.y1, cell.y1)};
    }
}

Regions::Bounds Regions::bounds(int label) const {
    const auto it = bounds_.find(label);
    return it == bounds_.end() ? Bounds{} : it->second;
}

int Regions::around(int x0, int y0, int x1, int y1) const {
    if (columns_ == 0 || rows_ == 0) return -1;
    const int cx0 = x0 / kCell, cy0 = y0 / kCell;
    const int cx1 = std::max(cx0, (x1 - 1) / kCell), cy1 = std::max(cy0, (y1 - 1) / kCell);
    std::map<int, int> votes;
    // The cells inside the box too: between the words of a line, and
    // beside a short one, the background shows.
    for (int ring = 0; ring <= kRings && votes.empty(); ++ring) {
        for (int cy = cy0 - ring; cy <= cy1 + ring; ++cy)
            for (int cx = cx0 - ring; cx <= cx1 + ring; ++cx) {
                const bool edge = ring == 0 || cy == cy0 - ring || cy == cy1 + ring ||
                                  cx == cx0 - ring || cx == cx1 + ring;
                if (!edge || cx < 0 || cy < 0 || cx >= columns_ || cy >= rows_) continue;
                const int l = label_[std::size_t(cy) * columns_ + cx];
                if (l >= 0) ++votes[l];
            }
    }
    int best = -1, most = 0;
    for (auto [l, n] : votes)
        if (n > most) best = l, most = n;
    return best;
}

}  // namespace helper::recognition
