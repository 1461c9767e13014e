// Composing a display picture from window pictures, bottom to top, the way
// the compositor itself would show them.
#pragma once

#include "capture/image.h"
#include "platform/kwin/snapshot.h"

namespace helper::kwin {

// An opaque black picture of `width` x `height` (what KWin shows where no
// window lies).
Bitmap blankCanvas(int width, int height);

// Draws `picture` (BGRA; alpha straight or premultiplied) over `canvas` with
// its top-left corner at `x`, `y` of the canvas, faded by `opacity`; parts
// outside the canvas are cut off.
void paste(Bitmap& canvas, const Bitmap& picture, bool premultiplied, int x, int y, double opacity);

}  // namespace helper::kwin
