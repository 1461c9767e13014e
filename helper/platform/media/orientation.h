// A movie track's display matrix applied to a decoded frame: the quarter
// turns and the mirroring it asks for, so the picture comes out the way a
// player shows it.
#pragma once

#include <cstdint>

#include "capture/image.h"

namespace helper::media {

struct Orientation {
    int clockwiseQuarterTurns = 0;  // 0..3
    bool mirrored = false;          // left and right swapped, after turning
    bool operator==(const Orientation&) const = default;
};

// What the 3x3 display matrix (16.16 fixed point, as stored in the track)
// asks for, rounded to the nearest quarter turn.
Orientation orientationOf(const std::int32_t matrix[9]);

// `bitmap` turned and mirrored as `o` says; unchanged when o is the identity.
Bitmap oriented(Bitmap bitmap, Orientation o);

}  // namespace helper::media
