// The flat background regions of a screenshot: a window's page, its
// sidebar, its title bar, the desktop around it. Each is one connected
// area of one shade (or of a gentle gradient); borders, separators, and
// changes of shade between them keep them apart, wherever they run and
// however short they are.
#pragma once

#include <vector>

#include "text/ocr_prepare.h"

namespace helper::recognition {

class Regions {
  public:
    explicit Regions(const GreyImage& grey);

    // The region most of the flat background around the box [x0, x1) x
    // [y0, y1) belongs to; -1 when none is flat there (a busy picture).
    int around(int x0, int y0, int x1, int y1) const;

  private:
    int columns_ = 0, rows_ = 0;
    std::vector<int> label_;  // per cell, -1 where not flat
};

}  // namespace helper::recognition
