// The PNG files that screenshots are nearly always saved as, read without
// libpng: 8-bit RGB or RGBA, not interlaced, and no chunk that changes what
// the pixels mean. Their compressed stream is inflated in one call by
// libdeflate, about ten times faster than zlib's inflate on a 1080p screen
// (1 ms against 15), and the row filters are undone here.
#pragma once

#include "platform/images/codecs.h"

namespace helper::images {

// The pixels libpng's simplified reader gives for `file` as RGBA, when
// `file` is such a PNG with nothing amiss in it. Nothing for every other
// file, and for any fault (a checksum, a chunk length, a filter byte, too
// much or too little image data, a missing end chunk), so that libpng
// reads those and has the last word on them.
std::optional<Bitmap> decodePlainPng(Bytes file);

}  // namespace helper::images
