// The flat background regions of a screenshot: a window's page, its
// sidebar, its title bar, the desktop around it. Each is one connected
// area of one shade (or of a gentle gradient); borders, separators, and
// changes of shade between them keep them apart, wherever they run and
// however short they are.
#pragma once

#include <unordered_map>
#include <vector>

#include "text/ocr_prepare.h"

namespace helper::recognition {

class Regions {
  public:
    explicit Regions(const GreyImage& grey);

    // The region most of the flat background around the box [x0, x1) x
    // [y0, y1) belongs to; -1 when none is flat there (a busy picture).
    int around(int x0, int y0, int x1, int y1) const;

    // The pixels region `label` spans, [x0, x1) x [y0, y1).
    struct Bounds {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::int64_t area() const { return std::int64_t(x1 - x0) * (y1 - y0); }
        bool holds(const Bounds& o) const {
            return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1;
        }
    };
    Bounds bounds(int label) const;

  private:
    int columns_ = 0, rows_ = 0;
    std::vector<int> label_;  // per cell, -1 where not flat
    std::unordered_map<int, Bounds> bounds_;
};

}  // namespace helper::recognition
