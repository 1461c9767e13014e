// Reading pixels of a drawable into a bitmap: through a shared-memory
// segment when the server offers MIT-SHM, else through GetImage.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string>

#include "capture/image.h"
#include "platform/x11/capture_windows.h"

namespace helper::x11 {

// The segment is kept between reads; it belongs to one connection.
struct SharedSegment {
    xcb_connection_t* conn = nullptr;
    std::uint32_t seg = 0;  // server-side id, 0 when not attached
    int shmid = -1;
    void* addr = nullptr;
    std::size_t size = 0;
    bool unavailable = false;  // the server cannot attach our memory
    bool mapped = false;       // every page already in our page tables

    SharedSegment() = default;
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    ~SharedSegment() { release(); }
    // Detaches from the server only when the connection is still `conn`.
    void release(bool serverSide = true);
};

// The pixels of `area` (drawable coordinates) of a 24- or 32-bit drawable as
// BGRA rows; the fourth byte of a 24-bit drawable is padding. Nothing, with
// `error` set, when the server refuses.
std::optional<Bitmap> readPixels(xcb_connection_t* conn, SharedSegment& segment,
                                 xcb_drawable_t drawable, const Rect& area, std::string& error);

// Pixels read for writing once: lent straight from the segment (valid until
// its next read), or a copy of their own when the server cannot share
// memory with us.
struct ReadPixels {
    std::optional<Bitmap> owned;
    PixelView lent;
    int width() const { return owned ? owned->width : lent.width; }
    int height() const { return owned ? owned->height : lent.height; }
    // The pixels as a bitmap of their own: moved out when owned, else
    // copied out of the segment.
    Bitmap take();
};

// readPixels without the copy out of the segment: an 8 MB copy and its page
// faults cost more than the read itself.
std::optional<ReadPixels> readPixelsInPlace(xcb_connection_t* conn, SharedSegment& segment,
                                            xcb_drawable_t drawable, const Rect& area,
                                            std::string& error);

}  // namespace helper::x11
