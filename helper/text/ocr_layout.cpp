// Text lines chained from glyphs, and their reading order.
#include "text/ocr_layout.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <numeric>

#include "text/ocr_regions.h"

namespace helper::recognition {
namespace {

// Lines shorter than this are specks, not text.
constexpr int kMinLine = 7;
// Glyphs of one line: heights within this ratio (x-height letters beside
// capitals and descenders), in tenths.
constexpr int kSameSizeTenths = 22;
// The widest gap between neighbouring glyphs of one run of words, in
// glyph heights (word spaces are a third of one, a terminal's double space
// a little over one).
constexpr double kWordGap = 1.5;
// Runs of words on one row with open background between them, at most this
// far apart (and
// kCellGapLines line heights) read as one line; farther apart (a title and
// a clock at the two ends of a bar) they are lines of their own.
constexpr int kCellGap = 64;
constexpr int kCellGapLines = 16;
// A line spans at most this many tenths of its tallest glyph's height
// (plus two pixels): an accent over one letter and a descender under
// another.
constexpr int kLineSpanTenths = 16;
// A run of words spans more than its tallest glyph where the strokes of
// large letters come in pieces (outlines of thick strokes); one spanning
// more than this many tenths of it is several lines, or none.
constexpr int kRunSpanTenths = 30;
// A pixel this far from the background's grey level is of another shade.
constexpr int kOtherShade = 8;
// A column of another shade between two runs on a row divides them when it
// runs on this many line heights above or below them.
constexpr int kDividerReach = 2;
// An area at least this many line crops tall is a window's page or pane.
constexpr int kLargeArea = 6;
// A region inside another at least this many times its area is a part of
// it (a bubble, a field, a card on a page).
constexpr int kNestedArea = 8;

struct Chain {
    int x0, y0, x1, y1;
    int tallest;  // the tallest glyph's height
    int region = -1;
    std::vector<int> pieces;
    int height() const { return y1 - y0; }
    void add(const Piece& p, int index) {
        x0 = std::min(x0, p.x0);
        x1 = std::max(x1, p.x1);
        y0 = std::min(y0, p.y0);
        y1 = std::max(y1, p.y1);
        tallest = std::max(tallest, p.height());
        pieces.push_back(index);
    }
    void add(const Chain& c) {
        x0 = std::min(x0, c.x0);
        x1 = std::max(x1, c.x1);
        y0 = std::min(y0, c.y0);
        y1 = std::max(y1, c.y1);
        tallest = std::max(tallest, c.tallest);
        pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
    }
};

int overlap(int a0, int a1, int b0, int b1) {
    return std::min(a1, b1) - std::max(a0, b0);
}

// Whether rows [y0, y1) can be one line whose tallest glyph is `tallest`
// high: glyphs of one line stand on one baseline, so a line spans little
// more than its tallest glyph. A chain that would grow taller runs across
// lines (or across a busy picture's pattern) and is two lines or none.
bool lineHigh(int y0, int y1, int tallest) {
    return (y1 - y0) * 10 <= tallest * kLineSpanTenths + 20;
}

// The same for a run of words, whose glyphs may be pieces of large
// letters.
bool runHigh(int y0, int y1, int tallest) {
    return (y1 - y0) * 10 <= tallest * kRunSpanTenths + 20;
}

bool sameSize(int a, int b) {
    return a * kSameSizeTenths >= b * 10 && b * kSameSizeTenths >= a * 10;
}

// How well glyph `p` continues `c`: the gap plus the misalignment, or -1
// when it does not continue it at all.
// With `strict`, no glyph that would make the chain taller than a line of
// its glyphs continues it.
int fit(const Chain& c, const Piece& p, bool strict) {
    const int gap = p.x0 - c.x1;
    const int h = std::max(c.tallest, p.height());
    if (gap > kWordGap * h + 2) return -1;
    if (strict && !lineHigh(std::min(c.y0, p.y0), std::max(c.y1, p.y1), h)) return -1;
    if (sameSize(p.height(), c.tallest)) {
        // Most of the glyph on the line's rows, its middle among them.
        const int mid = (p.y0 + p.y1) / 2;
        if (2 * overlap(p.y0, p.y1, c.y0, c.y1) < std::min(p.height(), c.height()) || mid < c.y0 ||
            mid >= c.y1)
            return -1;
    } else if (p.height() < c.tallest) {
        // Punctuation, dots and accents: within the line's rows, give or
        // take half a line above (the dot of an i over x-height letters).
        // Off the line's rows it must stand over or under the line (an
        // i's dot over its stem), not beside it (a bubble's rounded corner
        // after the last word).
        if (p.y0 < c.y0 - c.tallest / 2 || p.y1 > c.y1 + c.tallest / 3 ||
            p.width() > 2 * c.tallest || (overlap(p.y0, p.y1, c.y0, c.y1) <= 0 && p.x0 >= c.x1))
            return -1;
    } else {
        return -1;
    }
    return std::max(gap, 0) + std::abs((p.y0 + p.y1) - (c.y0 + c.y1)) / 2;
}

// Glyphs (`order`: indices into ink.pieces) chained left to right into
// runs of words.
std::vector<Chain> chainGlyphs(const InkPieces& ink, std::vector<int> order, bool strict) {
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Piece &p = ink.pieces[std::size_t(a)], &q = ink.pieces[std::size_t(b)];
        return p.x0 != q.x0 ? p.x0 < q.x0 : p.y0 < q.y0;
    });
    std::vector<Chain> chains;
    std::vector<std::size_t> open;  // chains that may still grow
    for (int index : order) {
        const Piece& p = ink.pieces[std::size_t(index)];
        int best = -1;
        std::size_t bestChain = 0;
        for (std::size_t k = 0; k < open.size();) {
            const Chain& c = chains[open[k]];
            // A chain too far left for any glyph from here on is closed.
            if (p.x0 - c.x1 > kWordGap * 2.2 * c.tallest + 2) {
                open[k] = open.back();
                open.pop_back();
                continue;
            }
            const int score = fit(c, p, strict);
            if (score >= 0 && (best < 0 || score < best)) best = score, bestChain = open[k];
            ++k;
        }
        if (best >= 0) {
            chains[bestChain].add(p, index);
            continue;
        }
        chains.push_back({p.x0, p.y0, p.x1, p.y1, p.height(), -1, {index}});
        open.push_back(chains.size() - 1);
    }
    return chains;
}

// Whether the background between runs `a` and `b` (on the rows both
// cover) runs through unbroken: no column of it is mostly of another shade
// than the gap's commonest one along the rows and well beyond them (a
// window's border, a pane's side, the edge of a differently coloured
// area). The side of a field's frame or of a button reaches only a little
// above and below the text in it: a label and its field's value, or the
// buttons of a row, are one line.
bool openBetween(const GreyImage& g, const Chain& a, const Chain& b) {
    const int x0 = std::min(a.x1, b.x1), x1 = std::max(a.x0, b.x0);
    const int y0 = std::max(a.y0, b.y0), y1 = std::min(a.y1, b.y1);
    if (x1 <= x0 || y1 <= y0) return true;
    std::array<int, 256> histogram{};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++histogram[g.at(x, y)];
    const int bg = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    auto other = [&](int x, int y) { return std::abs(int(g.at(x, y)) - bg) > kOtherShade; };
    const int reach = kDividerReach * std::max(a.height(), b.height());
    for (int x = x0; x < x1; ++x) {
        int count = 0;
        for (int y = y0; y < y1; ++y) count += other(x, y);
        if (5 * count < 4 * (y1 - y0)) continue;
        int up = 0, down = 0;
        while (up < reach && y0 - up - 1 >= 0 && other(x, y0 - up - 1)) ++up;
        while (down < reach && y1 + down < g.height && other(x, y1 + down)) ++down;
        if (up >= reach || down >= reach) return false;
    }
    return true;
}

// Whether runs `a` (left) and `b` are pieces of one line: a small run (a
// mark that began a line before its letters, a lone dot) on a larger one's
// rows close by with no divider between them (large figures at a window's
// edge and the next window's labels are not one line), or runs of one size on one row within a
// cell's distance with unbroken background between them.
bool oneLine(const GreyImage& g, const Chain& a, const Chain& b) {
    const Chain& big = a.height() >= b.height() ? a : b;
    const Chain& small = a.height() >= b.height() ? b : a;
    const int gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
    // Runs that overlap, the smaller mostly on the larger's rows: the
    // pieces of large letters (the outlines of thick strokes).
    if (gap < 0 && 5 * overlap(a.y0, a.y1, b.y0, b.y1) >= 3 * small.height()) return true;
    if (!runHigh(std::min(a.y0, b.y0), std::max(a.y1, b.y1), big.tallest)) return false;
    if (!sameSize(small.tallest, big.tallest) || 10 * small.height() < 5 * big.height())
        return small.tallest < big.tallest && gap <= kWordGap * big.tallest + 2 &&
               small.y0 >= big.y0 - big.tallest / 2 && small.y1 <= big.y1 + big.tallest / 3 &&
               (overlap(small.y0, small.y1, big.y0, big.y1) > 0 ||
                (small.x0 < big.x1 && small.x1 > big.x0)) &&
               openBetween(g, a, b);
    if (5 * overlap(a.y0, a.y1, b.y0, b.y1) < 3 * small.height()) return false;
    if (gap <= kWordGap * big.tallest + 2) return true;
    return gap < std::max(kCellGap, kCellGapLines * big.height()) && openBetween(g, a, b);
}

// Joins runs that are one line until none are left to join.
void joinRuns(const GreyImage& g, std::vector<Chain>& chains) {
    for (bool joined = true; joined;) {
        joined = false;
        std::sort(chains.begin(), chains.end(),
                  [](const Chain& a, const Chain& b) { return a.x0 < b.x0; });
        for (std::size_t i = 0; i < chains.size(); ++i)
            for (std::size_t j = i + 1; j < chains.size(); ++j) {
                if (!oneLine(g, chains[i], chains[j])) continue;
                const int region =
                    chains[i].height() >= chains[j].height() ? chains[i].region : chains[j].region;
                chains[i].add(chains[j]);
                chains[i].region = region;
                chains.erase(chains.begin() + std::ptrdiff_t(j));
                joined = true;
                --j;
            }
    }
}

// Runs taller than a line of their glyphs (glyphs stepping from one line
// to the next, a pattern's specks chained across it) are split again: their
// glyphs chained anew, no run growing taller than its glyphs allow. The
// parts are lines (or specks); nothing is read as a band of several lines.
std::vector<Chain> splitTall(const InkPieces& ink, const Regions& regions,
                             std::vector<Chain> chains) {
    std::vector<Chain> out;
    for (Chain& c : chains) {
        // How tall the run's letters are: its tallest glyph, unless that is
        // a single line of pixels taller than the rest (a stub of a window's
        // border broken off by JPEG, which chains a dialog's lines into one
        // run); a large letter's outline has a ring among its pieces too.
        int tallest = 0;
        for (int i : c.pieces)
            if (!ink.pieces[std::size_t(i)].singleLine())
                tallest = std::max(tallest, ink.pieces[std::size_t(i)].height());
        if (tallest == 0) tallest = c.tallest;
        // The outer outline of a large hollowed letter is a frame (its
        // inner outline lies inside it), not one of the run's glyphs, and
        // the tallest of the letter.
        if (!runHigh(c.y0, c.y1, tallest))
            for (const Piece& p : ink.pieces)
                if (p.frame && p.x0 >= c.x0 && p.x1 <= c.x1 && p.y0 >= c.y0 && p.y1 <= c.y1)
                    tallest = std::max(tallest, p.height());
        if (runHigh(c.y0, c.y1, tallest)) {
            out.push_back(std::move(c));
            continue;
        }
        // Single lines of pixels taller than the letters chain with none
        // of them: as the run's tallest they would let it grow as tall.
        std::vector<int> letters;
        for (int i : c.pieces) {
            const Piece& p = ink.pieces[std::size_t(i)];
            if (p.singleLine() && p.height() > tallest)
                out.push_back({p.x0, p.y0, p.x1, p.y1, p.height(), c.region, {i}});
            else
                letters.push_back(i);
        }
        for (Chain& part : chainGlyphs(ink, std::move(letters), true)) {
            part.region = regions.around(part.x0, part.y0, part.x1, part.y1);
            out.push_back(std::move(part));
        }
    }
    return out;
}

// Whether a line can be text: not a speck, not strokes alone, not a
// single flat sliver or solid block.
bool plausible(const Chain& c, const InkPieces& ink) {
    if (c.height() < kMinLine) return false;
    // Strokes alone (a cursor, stripes, the edges of things): every word
    // has a letter wider than a stroke.
    if (std::all_of(c.pieces.begin(), c.pieces.end(),
                    [&](int i) { return ink.pieces[std::size_t(i)].width() <= 2; }))
        return false;
    if (c.pieces.size() == 1) {
        const Piece& p = ink.pieces[std::size_t(c.pieces[0])];
        if (p.height() <= 2 || p.singleLine()) return false;
        // A solid block (an icon's square, a swatch) is no letter.
        if (2 * p.width() >= p.height() && 10 * p.pixels >= 9 * p.width() * p.height())
            return false;
    }
    return true;
}

// The columns [x0, x1) of a line's crop on the line's own background: the
// crop, up to `side` columns beside the line, less what lies beyond the
// first column where an area of a shade closer to the text's own than the
// background begins (a dark window beside dark text on a white terminal).
// The
// recogniser's picture tells text from its background, and such an area
// would pass for the background of the glyphs next to it.
std::pair<int, int> ownColumns(const GreyImage& g, const Regions& regions, const Chain& c, int side,
                               int margin) {
    const int top = std::max(0, c.y0 - margin), bottom = std::min(g.height, c.y1 + margin);
    const int left = std::max(0, c.x0 - side), right = std::min(g.width, c.x1 + side);
    std::array<int, 256> histogram{};
    for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x) ++histogram[g.at(x, y)];
    const int bg = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    // Which side of the background the text is on: dark text or light.
    std::int64_t darker = 0, lighter = 0;
    for (int v = 0; v < 256; ++v) {
        if (v < bg - kOtherShade) darker += std::int64_t(histogram[std::size_t(v)]) * (bg - v);
        if (v > bg + kOtherShade) lighter += std::int64_t(histogram[std::size_t(v)]) * (v - bg);
    }
    const int inkSide = lighter > darker ? 1 : -1;
    // A column of that shade on all of the crop's rows (give or take a
    // row or two): an area's side, not a letter the line did not take in.
    auto otherColumn = [&](int x) {
        int n = 0;
        for (int y = top; y < bottom; ++y) n += (int(g.at(x, y)) - bg) * inkSide > kOtherShade;
        return 10 * n >= 9 * (bottom - top);
    };
    // A line on a small area of its own (a bubble, a button, a field)
    // keeps its whole crop: the area's edges show in it, and the
    // recogniser's picture tells them from the text by what lies around
    // them. Only a large area (a window's page, a terminal) is cut from
    // what stands beside it: the line's region is that tall, or its
    // background runs on that far above and below the line beside the cut
    // (dense text breaks a terminal's region into pieces, and cut by the
    // pixels beside it alone, a scrolled terminal's lines are cut alike and
    // found again).
    const int reach = kLargeArea * (bottom - top);
    auto large = [&](int x) {
        const int mid = (c.y0 + c.y1) / 2;
        int span = 1;
        for (int y = mid - 1;
             y >= 0 && span < reach && std::abs(int(g.at(x, y)) - bg) <= kOtherShade; --y)
            ++span;
        for (int y = mid + 1;
             y < g.height && span < reach && std::abs(int(g.at(x, y)) - bg) <= kOtherShade; ++y)
            ++span;
        return span >= reach;
    };
    int x0 = c.x0, x1 = c.x1;
    while (x0 > left && !otherColumn(x0 - 1)) --x0;
    while (x1 < right && !otherColumn(x1)) ++x1;
    const Regions::Bounds own = regions.bounds(c.region);
    if (c.region < 0 || own.y1 - own.y0 < reach) {
        if (x0 > left && !large(x0)) x0 = left;
        if (x1 < right && !large(x1 - 1)) x1 = right;
    }
    return {x0, x1};
}

struct Box {
    int x0, y0, x1, y1;
};

// Orders `items` (indices of boxes) for reading: cut where a gap runs all
// the way across them, top to bottom first, then left to right, and each
// piece again; items that no gap separates go top to bottom, then left to
// right.
void readingOrder(const std::vector<Box>& boxes, std::vector<int>& items) {
    if (items.size() < 2) return;
    for (bool vertical : {false, true}) {
        std::vector<int> sorted = items;
        auto from = [&](int i) {
            return vertical ? boxes[std::size_t(i)].x0 : boxes[std::size_t(i)].y0;
        };
        auto to = [&](int i) {
            return vertical ? boxes[std::size_t(i)].x1 : boxes[std::size_t(i)].y1;
        };
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int a, int b) { return from(a) < from(b); });
        std::vector<std::vector<int>> groups(1);
        int reach = to(sorted[0]);
        for (int i : sorted) {
            if (!groups.back().empty() && from(i) >= reach) groups.emplace_back();
            groups.back().push_back(i);
            reach = std::max(reach, to(i));
        }
        if (groups.size() < 2) continue;
        items.clear();
        for (std::vector<int>& g : groups) {
            readingOrder(boxes, g);
            items.insert(items.end(), g.begin(), g.end());
        }
        return;
    }
    std::stable_sort(items.begin(), items.end(), [&](int a, int b) {
        const Box &p = boxes[std::size_t(a)], &q = boxes[std::size_t(b)];
        return p.y0 != q.y0 ? p.y0 < q.y0 : p.x0 < q.x0;
    });
}

// A region with lines lying inside a much larger one with lines (a chat
// bubble, a field or a card on a page) belongs to that region's panel: its
// lines are read among the page's lines, where they stand, not after all
// of them.
void nestRegions(const Regions& regions, std::map<int, std::vector<int>>& byRegion) {
    std::vector<std::pair<std::int64_t, int>> bySize;
    for (const auto& [region, members] : byRegion)
        bySize.push_back({regions.bounds(region).area(), region});
    std::sort(bySize.begin(), bySize.end());
    for (std::size_t i = 0; i < bySize.size(); ++i) {
        const Regions::Bounds inner = regions.bounds(bySize[i].second);
        for (std::size_t j = i + 1; j < bySize.size(); ++j) {
            const Regions::Bounds outer = regions.bounds(bySize[j].second);
            if (outer.area() < kNestedArea * inner.area() || !outer.holds(inner)) continue;
            std::vector<int>& from = byRegion[bySize[i].second];
            std::vector<int>& to = byRegion[bySize[j].second];
            to.insert(to.end(), from.begin(), from.end());
            byRegion.erase(bySize[i].second);
            break;
        }
    }
}

}  // namespace

std::vector<Line> findLines(const GreyImage& grey, const InkPieces& ink) {
    std::vector<Line> lines;
    if (grey.width <= 0 || grey.height <= 0) return lines;
    std::vector<int> glyphs;
    for (std::size_t i = 0; i < ink.pieces.size(); ++i)
        if (ink.pieces[i].glyph) glyphs.push_back(int(i));
    std::vector<Chain> chains = chainGlyphs(ink, std::move(glyphs), false);
    const Regions regions(grey);
    for (Chain& c : chains) c.region = regions.around(c.x0, c.y0, c.x1, c.y1);
    joinRuns(grey, chains);
    chains = splitTall(ink, regions, std::move(chains));
    std::erase_if(chains, [&](const Chain& c) { return !plausible(c, ink); });
    // Panels: the lines of one region; lines on no flat region stand alone.
    std::map<int, std::vector<int>> byRegion;
    std::vector<std::vector<int>> panels;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (chains[i].region < 0)
            panels.push_back({int(i)});
        else
            byRegion[chains[i].region].push_back(int(i));
    }
    nestRegions(regions, byRegion);
    for (auto& [region, members] : byRegion) panels.push_back(std::move(members));
    std::vector<Box> lineBoxes, panelBoxes;
    for (const Chain& c : chains) lineBoxes.push_back({c.x0, c.y0, c.x1, c.y1});
    for (const std::vector<int>& members : panels) {
        Box b = lineBoxes[std::size_t(members[0])];
        for (int i : members) {
            const Box& l = lineBoxes[std::size_t(i)];
            b = {std::min(b.x0, l.x0), std::min(b.y0, l.y0), std::max(b.x1, l.x1),
                 std::max(b.y1, l.y1)};
        }
        panelBoxes.push_back(b);
    }
    // Panels whose bounds overlap (one region cut in pieces by dense text,
    // a window floating over a desktop with text around it) are read as
    // one: their lines in plain reading order.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < panels.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < panels.size() && !merged; ++j) {
                const Box &p = panelBoxes[i], &q = panelBoxes[j];
                if (p.x0 >= q.x1 || q.x0 >= p.x1 || p.y0 >= q.y1 || q.y0 >= p.y1) continue;
                panels[i].insert(panels[i].end(), panels[j].begin(), panels[j].end());
                panelBoxes[i] = {std::min(p.x0, q.x0), std::min(p.y0, q.y0), std::max(p.x1, q.x1),
                                 std::max(p.y1, q.y1)};
                panels.erase(panels.begin() + std::ptrdiff_t(j));
                panelBoxes.erase(panelBoxes.begin() + std::ptrdiff_t(j));
                merged = true;
            }
    }
    std::vector<int> panelOrder(panels.size());
    std::iota(panelOrder.begin(), panelOrder.end(), 0);
    readingOrder(panelBoxes, panelOrder);
    for (int panel : panelOrder) {
        std::vector<int>& members = panels[std::size_t(panel)];
        readingOrder(lineBoxes, members);
        for (int i : members) {
            Chain& c = chains[std::size_t(i)];
            const int h = c.height();
            const int margin = std::max(2, h / 2), side = std::max(8, h);
            const int left = std::max(0, c.x0 - side), right = std::min(grey.width, c.x1 + side);
            const int top = std::max(0, c.y0 - margin),
                      bottom = std::min(grey.height, c.y1 + margin);
            const auto [ownLeft, ownRight] = ownColumns(grey, regions, c, side, margin);
            std::sort(c.pieces.begin(), c.pieces.end());
            lines.push_back(
                {Band{Rect{left, top, right - left, bottom - top}, c.y0, c.y1, ownLeft, ownRight},
                 std::move(c.pieces)});
        }
    }
    return lines;
}

std::vector<int> pieceOwners(const InkPieces& ink, const std::vector<Line>& lines) {
    std::vector<int> owners(ink.pieces.size(), kLoose);
    for (std::size_t i = 0; i < ink.pieces.size(); ++i)
        if (!ink.pieces[i].glyph && !ink.pieces[i].frame) owners[i] = kNotText;
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (int p : lines[l].pieces) owners[std::size_t(p)] = int(l);
    return owners;
}

void markOutside(const Band& band, std::uint8_t mark, std::vector<std::uint8_t>& marks) {
    const Rect& r = band.crop;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.x + x < band.ownLeft || r.x + x >= band.ownRight)
                marks[std::size_t(y) * r.width + x] = mark;
}

void markForeignInk(const InkPieces& ink, const std::vector<int>& owners, int index,
                    const Band& band, std::uint8_t mark, std::vector<std::uint8_t>& marks) {
    const Rect& r = band.crop;
    auto set = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < r.width && y < r.height)
            marks[std::size_t(y) * r.width + x] = mark;
    };
    // Rows one beyond the crop too: their pieces' fringes reach into it.
    for (int y = std::max(0, r.y - 1); y < std::min(ink.height, r.y + r.height + 1); ++y)
        for (std::size_t k = ink.rowStart[std::size_t(y)]; k < ink.rowStart[std::size_t(y) + 1];
             ++k) {
            const InkRun& run = ink.runs[k];
            const int owner = owners[std::size_t(run.piece)];
            if (run.x1 <= r.x - 1 || run.x0 >= r.x + r.width + 1 || owner == index ||
                owner == kLoose)
                continue;
            for (int x = std::max(run.x0 - 1, r.x - 1); x < std::min(run.x1 + 1, r.x + r.width + 1);
                 ++x)
                for (int dy = -1; dy <= 1; ++dy) set(x - r.x, y + dy - r.y);
        }
}

}  // namespace helper::recognition
