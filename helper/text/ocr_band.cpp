// Preparing one band of text lines at its own scale.
#include "text/ocr_band.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace helper::recognition {
namespace {

// Text this tall or less is enlarged twice (three times reads worse).
constexpr int kSmallText = 16;
// Text taller than this is shrunk to kLargeTarget.
constexpr int kLargeText = 64;
constexpr double kLargeTarget = 48;
// White margin around a band's picture: the recogniser finds lines more
// reliably with some space around them.
constexpr int kMargin = 8;
// Rules found in the whole picture are erased in bands of text up to this
// height: no letter of such text is as long as those rules.
constexpr int kBoxedText = 40;
// A pixel stands out from the background when it is this far from it.
constexpr int kStandsOut = 64;

// Source span [from, to) of target pixel i when `source` pixels become
// `target`.
void span(int i, int target, int source, int& from, int& to) {
    from = int(std::floor(double(i) * source / target));
    to = std::max(from + 1, int(std::floor(double(i + 1) * source / target)));
    to = std::min(to, source);
}

// Sets to white every pixel of `ink` whose source pixels (in a picture of
// `width` x `height`) include one marked in `erased`.
// Pixels marked as beyond the band's own background take the commonest
// shade of the others: the text beside them is told from its background
// alone.
void paintOutside(GreyImage& picture, const std::vector<std::uint8_t>& marks) {
    std::array<int, 256> histogram{};
    bool any = false;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (marks[i] == kOutsideMark)
            any = true;
        else
            ++histogram[picture.pixels[i]];
    }
    if (!any) return;
    const auto bg =
        std::uint8_t(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        if (marks[i] == kOutsideMark) picture.pixels[i] = bg;
}

void eraseMarked(GreyImage& ink, const std::vector<std::uint8_t>& erased, int width, int height) {
    for (int y = 0; y < ink.height; ++y) {
        int y0, y1;
        span(y, ink.height, height, y0, y1);
        for (int x = 0; x < ink.width; ++x) {
            int x0, x1;
            span(x, ink.width, width, x0, x1);
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    if (erased[std::size_t(sy) * width + sx]) {
                        ink.pixels[std::size_t(y) * ink.width + x] = 255;
                        sy = y1;
                        break;
                    }
        }
    }
}

}  // namespace

GreyImage crop(const GreyImage& g, const Rect& r) {
    GreyImage out{r.width, r.height, {}};
    out.pixels.resize(std::size_t(r.width) * std::size_t(r.height));
    for (int y = 0; y < r.height; ++y)
        std::copy_n(&g.pixels[std::size_t(r.y + y) * g.width + r.x], r.width,
                    &out.pixels[std::size_t(y) * r.width]);
    return out;
}

GreyImage shrink(const GreyImage& g, double scale) {
    const int w = std::max(1, int(std::lround(g.width * scale)));
    const int h = std::max(1, int(std::lround(g.height * scale)));
    GreyImage out{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h))};
    std::vector<int> x0(static_cast<std::size_t>(w)), x1(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) span(x, w, g.width, x0[std::size_t(x)], x1[std::size_t(x)]);
    for (int y = 0; y < h; ++y) {
        int y0, y1;
        span(y, h, g.height, y0, y1);
        for (int x = 0; x < w; ++x) {
            unsigned sum = 0, n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0[std::size_t(x)]; sx < x1[std::size_t(x)]; ++sx, ++n)
                    sum += g.at(sx, sy);
            out.pixels[std::size_t(y) * w + x] = std::uint8_t((sum + n / 2) / n);
        }
    }
    return out;
}

int strokeWidth(const GreyImage& g, int textHeight) {
    std::array<int, 256> histogram{};
    for (std::uint8_t v : g.pixels) ++histogram[v];
    const int bg = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    std::vector<int> runs;
    const int longest = std::max(2, textHeight / 2);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width;) {
            int start = x;
            while (x < g.width && std::abs(int(g.at(x, y)) - bg) > kStandsOut) ++x;
            if (x > start && x - start <= longest) runs.push_back(x - start);
            if (x == start) ++x;
        }
    if (runs.empty()) return 0;
    std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

double bandScale(int textHeight) {
    if (textHeight <= kSmallText) return 2;
    if (textHeight > kLargeText) return kLargeTarget / textHeight;
    return 1;
}

GreyImage prepareBand(const GreyImage& grey, const std::vector<std::uint8_t>& marks,
                      const Band& band) {
    const double scale = bandScale(band.textHeight());
    GreyImage picture = crop(grey, band.crop);
    paintOutside(picture, marks);
    // The whole picture's boxes were found with rules of a fixed length,
    // which the strokes of large letters reach; for large text the band's
    // own rule length alone holds.
    std::vector<std::uint8_t> erased(marks);
    if (band.textHeight() > kBoxedText)
        for (std::uint8_t& m : erased) m = m == kForeignMark || m == kOutsideMark;
    GreyImage ink;
    if (scale >= 1) {
        // Small and middle-sized text: background test and rules at the
        // picture's own scale, where they were measured, then enlarged.
        const int stroke = strokeWidth(picture, band.textHeight());
        ink = inkOnWhite(picture, std::max(2, stroke / 2 + 1));
        removeBoxes(ink, std::max(32, 2 * band.textHeight()));
        eraseMarked(ink, erased, ink.width, ink.height);
        ink = enlarge(ink, scale);
    } else {
        const int width = picture.width, height = picture.height;
        picture = shrink(picture, scale);
        const int text = int(std::lround(band.textHeight() * scale));
        const int stroke = strokeWidth(picture, text);
        ink = inkOnWhite(picture, std::max(2, stroke / 2 + 1));
        removeBoxes(ink, std::max(32, 2 * text));
        eraseMarked(ink, erased, width, height);
    }
    GreyImage out{ink.width + 2 * kMargin, ink.height + 2 * kMargin, {}};
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 255);
    for (int y = 0; y < ink.height; ++y)
        std::copy_n(&ink.pixels[std::size_t(y) * ink.width], ink.width,
                    &out.pixels[std::size_t(y + kMargin) * out.width + kMargin]);
    return out;
}

}  // namespace helper::recognition
