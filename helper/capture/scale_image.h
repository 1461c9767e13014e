// Resampling a picture to the configured size of its target.
#pragma once

#include "capture/image.h"

namespace helper::capture {

// `source` resampled to width x height with an area-averaging filter (sharp
// text when shrinking by whole factors); the same bitmap when it already has
// that size; null when the sizes are unusable.
Image scaleToFit(Bitmap source, int width, int height);

}  // namespace helper::capture
