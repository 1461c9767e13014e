// Pixel reads. A 1920x1080 read costs well under a millisecond through
// MIT-SHM and ten times that through GetImage, so the segment is kept.
#include "platform/x11/capture_pixels.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstring>

#include "platform/x11/connection.h"

namespace helper::x11 {

void SharedSegment::release(bool serverSide) {
    if (seg && conn && serverSide) {
        xcb_discard_reply(conn, xcb_shm_detach_checked(conn, seg).sequence);
        xcb_flush(conn);
    }
    seg = 0;
    mapped = false;
    if (addr) shmdt(addr);
    addr = nullptr;
    size = 0;
    shmid = -1;
}

namespace {

// Attaching a new segment: the attach request travels with the first read
// and its outcome is checked once the read has been answered, which saves a
// round trip per segment.
struct Attaching {
    bool pending = false;
    xcb_void_cookie_t cookie{};
};

bool attach(xcb_connection_t* conn, SharedSegment& s, std::size_t size, Attaching& attaching) {
    if (s.unavailable) return false;
    if (s.conn == conn && s.seg && s.size >= size) return true;
    s.release(s.conn == conn);
    s.conn = conn;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id);
    if (!ext || !ext->present) {
        s.unavailable = true;
        return false;
    }
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    s.seg = xcb_generate_id(conn);
    s.shmid = id;
    s.addr = addr;
    s.size = size;
    attaching.cookie = xcb_shm_attach_checked(conn, s.seg, static_cast<std::uint32_t>(id), 0);
    attaching.pending = true;
    return true;
}

// True when the server attached the segment. Either way it is marked for
// removal now: the memory goes away with the last detach, even if this
// process dies.
bool attached(xcb_connection_t* conn, SharedSegment& s, Attaching& attaching) {
    if (!attaching.pending) return true;
    attaching.pending = false;
    Reply<xcb_generic_error_t> err(xcb_request_check(conn, attaching.cookie));
    shmctl(s.shmid, IPC_RMID, nullptr);
    if (!err) return true;
    s.release(false);
    s.unavailable = true;  // a remote server cannot see our memory
    return false;
}

std::string describe(const xcb_generic_error_t* e) {
    return "X error " + std::to_string(e->error_code) + " (request " +
           std::to_string(e->major_code) + "." + std::to_string(e->minor_code) + ")";
}

}  // namespace

std::optional<ReadPixels> readPixelsInPlace(xcb_connection_t* conn, SharedSegment& segment,
                                            xcb_drawable_t drawable, const Rect& area,
                                            std::string& error) {
    const std::size_t stride = static_cast<std::size_t>(area.width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(area.height);
    auto x = static_cast<std::int16_t>(area.x), y = static_cast<std::int16_t>(area.y);
    auto w = static_cast<std::uint16_t>(area.width), h = static_cast<std::uint16_t>(area.height);

    Attaching attaching;
    if (attach(conn, segment, bytes, attaching)) {
        xcb_generic_error_t* raw = nullptr;
        Reply<xcb_shm_get_image_reply_t> r(
            xcb_shm_get_image_reply(conn,
                                    xcb_shm_get_image(conn, drawable, x, y, w, h, ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment.seg, 0),
                                    &raw));
        Reply<xcb_generic_error_t> err(raw);
        if (!attached(conn, segment, attaching)) {
            r.reset();
            err.reset();  // the read failed for want of the segment: read without it
        }
        if (r && (r->depth == 24 || r->depth == 32) && r->size >= bytes) {
            // The server has filled the pages: map them all in one call
            // rather than one fault per page as the encoder reads (a screen
            // is two thousand pages). They stay mapped for later reads. Only
            // a speed-up, so a kernel without it changes nothing.
            if (!segment.mapped)
                segment.mapped = madvise(segment.addr, bytes, MADV_POPULATE_READ) == 0;
            ReadPixels read;
            read.lent = {static_cast<const std::uint8_t*>(segment.addr), area.width, area.height,
                         stride, PixelFormat::BGRA};
            return read;
        }
        if (err) {
            error = describe(err.get());
            return std::nullopt;
        }
    }
    xcb_generic_error_t* raw = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, w, h, ~0u), &raw));
    Reply<xcb_generic_error_t> err(raw);
    if (!r) {
        error = err ? describe(err.get()) : "the X server closed the connection";
        return std::nullopt;
    }
    if ((r->depth != 24 && r->depth != 32) ||
        static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < bytes) {
        error = "unsupported pixel format of depth " + std::to_string(r->depth);
        return std::nullopt;
    }
    const std::uint8_t* p = xcb_get_image_data(r.get());
    Bitmap bitmap;
    bitmap.width = area.width;
    bitmap.height = area.height;
    bitmap.stride = stride;
    bitmap.format = PixelFormat::BGRA;
    bitmap.pixels.assign(p, p + bytes);
    ReadPixels read;
    read.owned = std::move(bitmap);
    return read;
}

Bitmap ReadPixels::take() {
    if (owned) return std::move(*owned);
    return {lent.width, lent.height, lent.stride, lent.format,
            std::vector<std::uint8_t>(
                lent.data, lent.data + lent.stride * static_cast<std::size_t>(lent.height))};
}

std::optional<Bitmap> readPixels(xcb_connection_t* conn, SharedSegment& segment,
                                 xcb_drawable_t drawable, const Rect& area, std::string& error) {
    std::optional<ReadPixels> read = readPixelsInPlace(conn, segment, drawable, area, error);
    if (!read) return std::nullopt;
    return read->take();
}

}  // namespace helper::x11
