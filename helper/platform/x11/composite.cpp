// Composition with RENDER (op SRC, which copies across depths, so ARGB
// frames land as the server itself shows them), seeded-pixel tracking and
// the pixel reads.
#include "platform/x11/composite.h"

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "platform/x11/capture_pixels.h"
#include "platform/x11/connection.h"

namespace helper::x11 {
namespace {

constexpr xcb_render_color_t kNeutral{0x8080, 0x8080, 0x8080, 0xffff};

// A rectangle of a window's pixmap (frame coordinates, border included)
// that another window covered when the redirect was taken, with a copy of
// the pixels the redirect seeded there. Pixels still equal to that copy
// have not been repainted by their owner.
struct Seeded {
    std::vector<capture::App> coverer;  // every identity of the covering window
    Rect rect;
    xcb_pixmap_t copy = 0;
    // The copy's pixels, kept here once read when the part is small: they
    // never change, and reading them again would cost a request per part
    // and picture.
    std::optional<Bitmap> pixels;
};

struct Tracked {
    xcb_window_t frame = 0;
    std::vector<Seeded> seeded;
};

struct Compositor {
    xcb_connection_t* conn = nullptr;  // the connection the state below belongs to
    std::uint64_t generation = 0;
    bool extensionsReady = false;
    bool redirected = false;
    Reply<xcb_render_query_pict_formats_reply_t> formats;
    std::vector<Tracked> tracked;
    // Frames that mapped or grew since the last picture (their pixmaps were
    // seeded anew), and the last size seen of each frame.
    // (true when it mapped: its old pixmap and what was seeded there are gone)
    std::map<xcb_window_t, bool> reseeded;
    std::map<xcb_window_t, std::pair<int, int>> sizes;
    SharedSegment segment;
    xcb_atom_t rootPixmapAtoms[2] = {XCB_NONE, XCB_NONE};
};

Compositor& state() {
    static Compositor c;
    return c;
}

void discard(xcb_connection_t* conn, xcb_void_cookie_t cookie) {
    xcb_discard_reply(conn, cookie.sequence);
}

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : XCB_NONE;
}

// Server-side state does not survive a new connection: start over.
Compositor& stateFor(xcb_connection_t* conn) {
    Compositor& c = state();
    if (c.conn != conn || c.generation != generation()) {
        c.segment.release(false);
        c.segment.unavailable = false;
        c.tracked.clear();
        c.reseeded.clear();
        c.sizes.clear();
        c.formats.reset();
        c.redirected = false;
        c.extensionsReady = false;
        c.conn = conn;
        c.generation = generation();
    }
    return c;
}

bool present(xcb_connection_t* conn, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(conn, ext);
    return r && r->present;
}

// The versions must be announced before an extension's requests are used.
bool readyExtensions(xcb_connection_t* conn, Compositor& c, std::string& error) {
    if (c.extensionsReady) return true;
    if (!present(conn, &xcb_composite_id) || !present(conn, &xcb_render_id) ||
        !present(conn, &xcb_xfixes_id)) {
        error = "the X server lacks the Composite, RENDER or XFixes extension";
        return false;
    }
    auto cv = xcb_composite_query_version(conn, 0, 4);
    auto rv = xcb_render_query_version(conn, 0, 11);
    auto xv = xcb_xfixes_query_version(conn, 5, 0);
    auto pf = xcb_render_query_pict_formats(conn);
    Reply<xcb_composite_query_version_reply_t> cr(
        xcb_composite_query_version_reply(conn, cv, nullptr));
    Reply<xcb_render_query_version_reply_t> rr(xcb_render_query_version_reply(conn, rv, nullptr));
    Reply<xcb_xfixes_query_version_reply_t> xr(xcb_xfixes_query_version_reply(conn, xv, nullptr));
    c.formats.reset(xcb_render_query_pict_formats_reply(conn, pf, nullptr));
    if (!cr || !rr || !xr || !c.formats) {
        error = "the X server did not answer the extension version queries";
        return false;
    }
    if (cr->major_version == 0 && cr->minor_version < 2) {
        error = "the X server's Composite extension is older than 0.2";
        return false;
    }
    if (xr->major_version < 2) {
        error = "the X server's XFixes extension is older than 2.0";
        return false;
    }
    c.rootPixmapAtoms[0] = intern(conn, "_XROOTPMAP_ID");
    c.rootPixmapAtoms[1] = intern(conn, "ESETROOT_PMAP_ID");
    c.extensionsReady = true;
    return true;
}

xcb_render_pictformat_t formatOf(const Compositor& c, xcb_visualid_t visual) {
    const xcb_render_pictvisual_t* v = xcb_render_util_find_visual_format(c.formats.get(), visual);
    return v ? v->format : 0;
}

xcb_render_pictformat_t standardFormat(const Compositor& c, xcb_pict_standard_t which) {
    const xcb_render_pictforminfo_t* f =
        xcb_render_util_find_standard_format(c.formats.get(), which);
    return f ? f->id : 0;
}

// Parts remembered per window at most: a window under thousands of others
// would otherwise keep a copy per covering window. More become one part
// around all of them, hidden when any of the covering windows' identities
// is left out (more is hidden, never less).
constexpr std::size_t kMaxSeededParts = 32;

void boundParts(std::vector<Seeded>& parts) {
    if (parts.size() <= kMaxSeededParts) return;
    Seeded all{{}, parts.front().rect, 0};
    for (const Seeded& part : parts) {
        all.rect = all.rect.around(part.rect);
        addIdentities(all.coverer, part.coverer);
    }
    parts.assign(1, std::move(all));
}

// Remembers the parts of every viewable window that windows above it covered
// (seeded with the covering window's pixels), and the covering window's own
// parts over each window beneath are remembered too, by the window beneath: a window without
// background that never painted shows (and so is seeded with) whatever lay beneath it when it
// mapped, which may be the pixels of the window beneath. What it shows
// cannot be told from its own drawing, so those parts stay hidden until
// they change.
void rememberSeeded(Compositor& c, const std::vector<TopLevel>& windows, const Rect& screenRect) {
    std::vector<std::vector<Seeded>> parts(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const TopLevel& below = windows[i];
        if (!below.viewable) continue;
        for (std::size_t j = i + 1; j < windows.size(); ++j) {
            const TopLevel& above = windows[j];
            if (!above.viewable) continue;
            // Only what the screen showed can be seeded.
            Rect overlap = below.outer.intersection(above.outer).intersection(screenRect);
            if (overlap.width <= 0) continue;
            parts[i].push_back({above.identities,
                                {overlap.x - below.outer.x, overlap.y - below.outer.y,
                                 overlap.width, overlap.height},
                                0});
            parts[j].push_back({below.identities,
                                {overlap.x - above.outer.x, overlap.y - above.outer.y,
                                 overlap.width, overlap.height},
                                0});
        }
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        boundParts(parts[i]);
        if (!parts[i].empty()) c.tracked.push_back({windows[i].frame, std::move(parts[i])});
    }
}

// Copies what the screen shows over each remembered part, just before the
// redirect seeds it there. (Copying the window's pixmap after the redirect
// would be too late: the server has already painted the background of
// windows that have one over the seeded pixels, and those must count as the
// window's own.)
void copySeeded(xcb_connection_t* conn, Compositor& c, const std::vector<TopLevel>& windows,
                xcb_screen_t* screen) {
    xcb_gcontext_t gc = xcb_generate_id(conn);
    std::uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_create_gc(conn, gc, screen->root, XCB_GC_SUBWINDOW_MODE, &mode);
    for (Tracked& t : c.tracked) {
        Rect outer;
        for (const TopLevel& w : windows)
            if (w.frame == t.frame) outer = w.outer;
        for (Seeded& s : t.seeded) {
            s.copy = xcb_generate_id(conn);
            xcb_create_pixmap(conn, screen->root_depth, s.copy, screen->root,
                              static_cast<std::uint16_t>(s.rect.width),
                              static_cast<std::uint16_t>(s.rect.height));
            xcb_copy_area(conn, screen->root, s.copy, gc,
                          static_cast<std::int16_t>(outer.x + s.rect.x),
                          static_cast<std::int16_t>(outer.y + s.rect.y), 0, 0,
                          static_cast<std::uint16_t>(s.rect.width),
                          static_cast<std::uint16_t>(s.rect.height));
        }
    }
    xcb_free_gc(conn, gc);
}

void forget(xcb_connection_t* conn, Seeded& s) {
    if (s.copy) discard(conn, xcb_free_pixmap_checked(conn, s.copy));
    s.copy = 0;
}

// Windows that are gone take their remembered parts with them.
void dropGone(xcb_connection_t* conn, Compositor& c, const std::vector<TopLevel>& windows) {
    std::unordered_set<xcb_window_t> frames;
    for (const TopLevel& w : windows) frames.insert(w.frame);
    std::vector<Tracked> kept;
    for (Tracked& t : c.tracked) {
        if (frames.count(t.frame) && !t.seeded.empty()) {
            kept.push_back(std::move(t));
            continue;
        }
        for (Seeded& s : t.seeded) forget(conn, s);
    }
    c.tracked = std::move(kept);
}

Tracked* trackedFor(Compositor& c, xcb_window_t frame) {
    for (Tracked& t : c.tracked)
        if (t.frame == frame) return &t;
    return nullptr;
}

// Paints neutral over the pixels of `s` that still hold what the redirect
// seeded (destination origin of the frame at dx, dy; `now` and `seeded` are what
// the frame and the copy hold over `area`). True when every pixel
// has been repainted since, so the part need not be remembered any more.
bool hideSeeded(xcb_connection_t* conn, const Seeded& s, const Rect& area,
                const std::optional<Bitmap>& now, const Bitmap* seeded, int ox, int oy,
                xcb_render_picture_t dst, int dx, int dy) {
    if (area.width <= 0) return false;  // shrunk out of view for now
    std::vector<xcb_rectangle_t> runs;
    if (!now || !seeded) {
        runs.push_back(
            {static_cast<std::int16_t>(dx + area.x), static_cast<std::int16_t>(dy + area.y),
             static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height)});
    } else {
        // Only the colour bytes count: the fourth is padding on 24-bit frames.
        auto same = [&](int x, int y) {
            const std::uint8_t* a = now->pixels.data() + y * now->stride + 4 * x;
            const std::uint8_t* b =
                seeded->pixels.data() + (y + oy) * seeded->stride + 4 * (x + ox);
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        };
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width;) {
                if (!same(x, y)) {
                    ++x;
                    continue;
                }
                int start = x;
                while (x < area.width && same(x, y)) ++x;
                runs.push_back({static_cast<std::int16_t>(dx + area.x + start),
                                static_cast<std::int16_t>(dy + area.y + y),
                                static_cast<std::uint16_t>(x - start), 1});
            }
    }
    if (!runs.empty())
        xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, dst, kNeutral,
                                   static_cast<std::uint32_t>(runs.size()), runs.data());
    return runs.empty() && area.width == s.rect.width && area.height == s.rect.height;
}

// Reads the pixels of many areas with every request out before the first
// reply is awaited: a picture over hundreds of windows with remembered parts
// would otherwise wait on a round trip per part while holding the server.
// Large areas go through the segment, one at a time.
constexpr int kPipelinedPixels = 256 * 256;

std::vector<std::optional<Bitmap>> readAll(
    xcb_connection_t* conn, Compositor& c,
    const std::vector<std::pair<xcb_drawable_t, Rect>>& what) {
    std::vector<std::optional<Bitmap>> out(what.size());
    std::vector<xcb_get_image_cookie_t> cookies(what.size());
    std::vector<bool> small(what.size(), false);
    for (std::size_t i = 0; i < what.size(); ++i) {
        const Rect& r = what[i].second;
        small[i] = r.width > 0 && r.height > 0 && r.width * r.height <= kPipelinedPixels;
        if (small[i])
            cookies[i] = xcb_get_image(
                conn, XCB_IMAGE_FORMAT_Z_PIXMAP, what[i].first, static_cast<std::int16_t>(r.x),
                static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                static_cast<std::uint16_t>(r.height), ~0u);
    }
    for (std::size_t i = 0; i < what.size(); ++i) {
        const Rect& r = what[i].second;
        if (!small[i]) {
            std::string ignored;
            if (r.width > 0 && r.height > 0)
                out[i] = readPixels(conn, c.segment, what[i].first, r, ignored);
            continue;
        }
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(conn, cookies[i], nullptr));
        const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 4;
        // 24- and 32-bit drawables come as 32 bits a pixel; anything else
        // cannot be compared and is hidden whole.
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != bytes)
            continue;
        Bitmap b;
        b.width = r.width;
        b.height = r.height;
        b.stride = static_cast<std::size_t>(r.width) * 4;
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        b.pixels.assign(data, data + bytes);
        out[i] = std::move(b);
    }
    return out;
}

struct Resources {
    xcb_connection_t* conn;
    std::vector<xcb_render_picture_t> pictures;
    std::vector<xcb_pixmap_t> pixmaps;
    std::vector<xcb_xfixes_region_t> regions;
    // Unchecked: these are our own ids, freed once, so no error can come;
    // discarding thousands of checked replies one by one cost more than the
    // whole picture (each discard searches the connection's pending list).
    ~Resources() {
        for (auto p : pictures) xcb_render_free_picture(conn, p);
        for (auto p : pixmaps) xcb_free_pixmap(conn, p);
        for (auto r : regions) xcb_xfixes_destroy_region(conn, r);
    }
};

// The root pixmap a desktop background setter published, if it is still a
// pixmap of the screen's depth: asked for with the other requests of a
// picture, read when the background is drawn.
struct RootPixmapRequest {
    xcb_get_property_cookie_t cookies[2]{};
    bool asked[2] = {false, false};
};

RootPixmapRequest requestRootPixmap(xcb_connection_t* conn, const Compositor& c,
                                    xcb_screen_t* screen) {
    RootPixmapRequest r;
    for (int i = 0; i < 2; ++i)
        if (c.rootPixmapAtoms[i]) {
            r.cookies[i] = xcb_get_property(conn, 0, screen->root, c.rootPixmapAtoms[i],
                                            XCB_ATOM_PIXMAP, 0, 1);
            r.asked[i] = true;
        }
    return r;
}

xcb_pixmap_t rootPixmap(xcb_connection_t* conn, const RootPixmapRequest& r, xcb_screen_t* screen) {
    xcb_pixmap_t candidates[2] = {XCB_NONE, XCB_NONE};
    for (int i = 0; i < 2; ++i) {
        if (!r.asked[i]) continue;
        Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(conn, r.cookies[i], nullptr));
        if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4) continue;
        std::memcpy(&candidates[i], xcb_get_property_value(p.get()), 4);
    }
    xcb_get_geometry_cookie_t geometry[2]{};
    for (int i = 0; i < 2; ++i)
        if (candidates[i]) geometry[i] = xcb_get_geometry(conn, candidates[i]);
    xcb_pixmap_t found = XCB_NONE;
    for (int i = 0; i < 2; ++i) {
        if (!candidates[i]) continue;
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, geometry[i], nullptr));
        if (!found && g && g->depth == screen->root_depth) found = candidates[i];
    }
    return found;
}

// Takes the events the root reported since the last call: a frame that maps
// or grows gets a new pixmap, and a window without a background has that
// pixmap filled from whatever lay beneath it, as at the redirect.
void takeRootEvents(xcb_connection_t* conn, Compositor& c) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        switch (ev->response_type & 0x7f) {
            case XCB_MAP_NOTIFY: {
                c.reseeded[reinterpret_cast<xcb_map_notify_event_t*>(ev)->window] = true;
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                int w = e->width + 2 * e->border_width, h = e->height + 2 * e->border_width;
                auto [it, fresh] = c.sizes.try_emplace(e->window, w, h);
                if (!fresh && (w > it->second.first || h > it->second.second))
                    c.reseeded.try_emplace(e->window, false);
                it->second = {w, h};
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
                c.reseeded.erase(d->window);
                c.sizes.erase(d->window);
                break;
            }
        }
        std::free(ev);
    }
}

// Sizes as the list shows them now; windows that are gone are forgotten, so
// the bookkeeping stays as small as the window list.
void noteSizes(Compositor& c, const std::vector<TopLevel>& windows) {
    std::map<xcb_window_t, std::pair<int, int>> sizes;
    for (const TopLevel& w : windows) sizes[w.frame] = {w.outer.width, w.outer.height};
    c.sizes = std::move(sizes);
}

// What the windows below `windows[top]` (and the published background)
// show over `area`: the pixels a new pixmap of that window was seeded with.
xcb_pixmap_t snapshotBeneath(xcb_connection_t* conn, Compositor& c, xcb_screen_t* screen,
                             const std::vector<TopLevel>& windows, std::size_t top,
                             const Rect& area) {
    const xcb_render_pictformat_t rootFormat = formatOf(c, screen->root_visual);
    if (!rootFormat) return XCB_NONE;
    xcb_pixmap_t target = xcb_generate_id(conn);
    xcb_create_pixmap(conn, screen->root_depth, target, screen->root,
                      static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height));
    std::vector<xcb_render_picture_t> pictures;
    std::vector<xcb_pixmap_t> pixmaps;
    xcb_render_picture_t dst = xcb_generate_id(conn);
    xcb_render_create_picture(conn, dst, target, rootFormat, 0, nullptr);
    pictures.push_back(dst);
    const xcb_rectangle_t whole{0, 0, static_cast<std::uint16_t>(area.width),
                                static_cast<std::uint16_t>(area.height)};
    xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, dst, kNeutral, 1, &whole);
    if (xcb_pixmap_t bg = rootPixmap(conn, requestRootPixmap(conn, c, screen), screen)) {
        xcb_render_picture_t pic = xcb_generate_id(conn);
        std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
        discard(conn, xcb_render_create_picture_checked(conn, pic, bg, rootFormat,
                                                        XCB_RENDER_CP_REPEAT, &repeat));
        pictures.push_back(pic);
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, pic, XCB_NONE, dst,
                             static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                             0, 0, 0, 0, whole.width, whole.height);
    }
    for (std::size_t i = 0; i < top; ++i) {
        const TopLevel& w = windows[i];
        if (!w.viewable || !w.outer.intersects(area)) continue;
        xcb_render_pictformat_t format = formatOf(c, w.visual);
        if (!format)
            format = standardFormat(
                c, w.depth == 32 ? XCB_PICT_STANDARD_ARGB_32 : XCB_PICT_STANDARD_RGB_24);
        if (!format) continue;
        xcb_pixmap_t named = xcb_generate_id(conn);
        Reply<xcb_generic_error_t> err(xcb_request_check(
            conn, xcb_composite_name_window_pixmap_checked(conn, w.frame, named)));
        if (err) continue;
        pixmaps.push_back(named);
        xcb_render_picture_t pic = xcb_generate_id(conn);
        xcb_render_create_picture(conn, pic, named, format, 0, nullptr);
        pictures.push_back(pic);
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, pic, XCB_NONE, dst, 0, 0, 0, 0,
                             static_cast<std::int16_t>(w.outer.x - area.x),
                             static_cast<std::int16_t>(w.outer.y - area.y),
                             static_cast<std::uint16_t>(w.outer.width),
                             static_cast<std::uint16_t>(w.outer.height));
    }
    for (auto p : pictures) discard(conn, xcb_render_free_picture_checked(conn, p));
    for (auto p : pixmaps) discard(conn, xcb_free_pixmap_checked(conn, p));
    return target;
}

// Remembers the parts of each frame that mapped or grew since the last
// picture, by the window that lay beneath, with a copy of what lay there.
void rememberReseeded(xcb_connection_t* conn, Compositor& c, xcb_screen_t* screen,
                      const std::vector<TopLevel>& windows) {
    const Rect screenRect{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_gcontext_t gc = XCB_NONE;
    for (std::size_t f = 0; f < windows.size(); ++f) {
        const TopLevel& fresh = windows[f];
        auto change = c.reseeded.find(fresh.frame);
        if (!fresh.viewable || change == c.reseeded.end()) continue;
        Tracked* t = trackedFor(c, fresh.frame);
        // A window that mapped anew has a new pixmap: what was seeded into
        // the old one is gone, so one that maps again and again keeps one
        // set of parts. A grown one keeps the old parts (the server copies
        // the old pixels over).
        if (t && change->second) {
            for (Seeded& old : t->seeded) forget(conn, old);
            t->seeded.clear();
        }
        Rect area = fresh.outer.intersection(screenRect);
        if (area.width <= 0) continue;
        std::vector<Seeded> parts;
        for (std::size_t b = 0; b < f; ++b) {
            const TopLevel& below = windows[b];
            if (!below.viewable) continue;
            Rect overlap = area.intersection(below.outer);
            if (overlap.width <= 0) continue;
            Rect inFrame{overlap.x - fresh.outer.x, overlap.y - fresh.outer.y, overlap.width,
                         overlap.height};
            bool known = false;  // a window that grows and shrinks adds each part once
            if (t)
                for (const Seeded& old : t->seeded)
                    known = known ||
                            (old.coverer.size() == below.identities.size() &&
                             old.rect.x == inFrame.x && old.rect.y == inFrame.y &&
                             old.rect.width == inFrame.width && old.rect.height == inFrame.height);
            if (!known) parts.push_back({below.identities, overlap, 0});
        }
        if (parts.empty()) continue;
        boundParts(parts);
        xcb_pixmap_t beneath = snapshotBeneath(conn, c, screen, windows, f, area);
        if (!beneath) continue;
        if (!gc) {
            gc = xcb_generate_id(conn);
            xcb_create_gc(conn, gc, screen->root, 0, nullptr);
        }
        if (!t) {
            c.tracked.push_back({fresh.frame, {}});
            t = &c.tracked.back();
        }
        for (Seeded& s : parts) {
            s.copy = xcb_generate_id(conn);
            xcb_create_pixmap(conn, screen->root_depth, s.copy, screen->root,
                              static_cast<std::uint16_t>(s.rect.width),
                              static_cast<std::uint16_t>(s.rect.height));
            xcb_copy_area(conn, beneath, s.copy, gc, static_cast<std::int16_t>(s.rect.x - area.x),
                          static_cast<std::int16_t>(s.rect.y - area.y), 0, 0,
                          static_cast<std::uint16_t>(s.rect.width),
                          static_cast<std::uint16_t>(s.rect.height));
            s.rect.x -= fresh.outer.x;
            s.rect.y -= fresh.outer.y;
            t->seeded.push_back(std::move(s));
        }
        discard(conn, xcb_free_pixmap_checked(conn, beneath));
    }
    if (gc) xcb_free_gc(conn, gc);
    c.reseeded.clear();
}
}  // namespace

bool prepareComposite(xcb_connection_t* conn, xcb_screen_t* screen,
                      const std::vector<TopLevel>& windows, std::string& error) {
    Compositor& c = stateFor(conn);
    if (!readyExtensions(conn, c, error)) return false;
    if (!c.redirected) {
        rememberSeeded(c, windows, {0, 0, screen->width_in_pixels, screen->height_in_pixels});
        copySeeded(conn, c, windows, screen);
        // From here on every map and resize is reported, so that windows
        // seeded later are remembered too.
        std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, screen->root, XCB_CW_EVENT_MASK, &mask);
        noteSizes(c, windows);
        Reply<xcb_generic_error_t> err(
            xcb_request_check(conn, xcb_composite_redirect_subwindows_checked(
                                        conn, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
        if (err) {
            for (Tracked& t : c.tracked)
                for (Seeded& seeded : t.seeded) forget(conn, seeded);
            c.tracked.clear();
            error = "the X server refused to redirect the screen's windows";
            return false;
        }
        c.redirected = true;
        // Damage cannot tell a repaint from the exposure the redirect itself
        // causes (a window without background reports damage and keeps the
        // seeded pixels), so the seeded pixels are compared instead.
        return true;
    }
    dropGone(conn, c, windows);
    takeRootEvents(conn, c);
    rememberReseeded(conn, c, screen, windows);
    noteSizes(c, windows);
    return true;
}

std::vector<xcb_window_t> reseededFrames(xcb_connection_t* conn) {
    Compositor& c = stateFor(conn);
    takeRootEvents(conn, c);
    std::vector<xcb_window_t> frames;
    for (const auto& [frame, mapped] : c.reseeded) frames.push_back(frame);
    return frames;
}

bool redirected(xcb_connection_t* conn) {
    Compositor& c = stateFor(conn);
    return c.redirected;
}

std::optional<ReadPixels> compose(xcb_connection_t* conn, xcb_screen_t* screen, const Rect& area,
                                  const std::vector<TopLevel>& windows,
                                  const std::vector<const TopLevel*>& layers,
                                  const HideStale& hideStale, bool withBackground,
                                  std::string& error) {
    Compositor& c = stateFor(conn);
    Resources res{conn, {}, {}, {}};
    const xcb_render_pictformat_t rootFormat = formatOf(c, screen->root_visual);
    if (!rootFormat) {
        error = "no RENDER format for the screen's visual";
        return std::nullopt;
    }
    xcb_pixmap_t target = xcb_generate_id(conn);
    xcb_create_pixmap(conn, screen->root_depth, target, screen->root,
                      static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height));
    res.pixmaps.push_back(target);
    xcb_render_picture_t dst = xcb_generate_id(conn);
    xcb_render_create_picture(conn, dst, target, rootFormat, 0, nullptr);
    res.pictures.push_back(dst);
    const xcb_rectangle_t whole{0, 0, static_cast<std::uint16_t>(area.width),
                                static_cast<std::uint16_t>(area.height)};
    xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, dst, kNeutral, 1, &whole);
    auto sx = [&](int x) { return static_cast<std::int16_t>(x - area.x); };
    auto sy = [&](int y) { return static_cast<std::int16_t>(y - area.y); };

    // Every question of the picture goes out before the first answer is
    // awaited: the background's pixmap and each layer's contents.
    RootPixmapRequest background;
    if (withBackground) background = requestRootPixmap(conn, c, screen);
    std::vector<xcb_pixmap_t> named(layers.size(), XCB_NONE);
    std::vector<xcb_void_cookie_t> naming(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        named[i] = xcb_generate_id(conn);
        naming[i] = xcb_composite_name_window_pixmap_checked(conn, layers[i]->frame, named[i]);
    }

    if (withBackground) {
        // The published background first, then the root's own pixels where
        // no window lies over them (the true background even without one).
        if (xcb_pixmap_t bg = rootPixmap(conn, background, screen)) {
            xcb_render_picture_t pic = xcb_generate_id(conn);
            std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
            discard(conn, xcb_render_create_picture_checked(conn, pic, bg, rootFormat,
                                                            XCB_RENDER_CP_REPEAT, &repeat));
            res.pictures.push_back(pic);
            xcb_render_composite(
                conn, XCB_RENDER_PICT_OP_SRC, pic, XCB_NONE, dst, static_cast<std::int16_t>(area.x),
                static_cast<std::int16_t>(area.y), 0, 0, 0, 0, whole.width, whole.height);
        }
        std::vector<xcb_rectangle_t> covered;
        for (const TopLevel& w : windows)
            if (w.viewable && w.outer.intersects(area))
                covered.push_back({sx(w.outer.x), sy(w.outer.y),
                                   static_cast<std::uint16_t>(w.outer.width),
                                   static_cast<std::uint16_t>(w.outer.height)});
        xcb_xfixes_region_t bare = xcb_generate_id(conn), over = xcb_generate_id(conn);
        xcb_xfixes_create_region(conn, bare, 1, &whole);
        xcb_xfixes_create_region(conn, over, static_cast<std::uint32_t>(covered.size()),
                                 covered.data());
        res.regions.push_back(bare);
        res.regions.push_back(over);
        xcb_xfixes_subtract_region(conn, bare, over, bare);
        xcb_render_picture_t root = xcb_generate_id(conn);
        std::uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        xcb_render_create_picture(conn, root, screen->root, rootFormat,
                                  XCB_RENDER_CP_SUBWINDOW_MODE, &mode);
        res.pictures.push_back(root);
        xcb_xfixes_set_picture_clip_region(conn, dst, bare, 0, 0);
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, root, XCB_NONE, dst,
                             static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                             0, 0, 0, 0, whole.width, whole.height);
        xcb_xfixes_set_picture_clip_region(conn, dst, XCB_NONE, 0, 0);
    }

    // A layer whose contents cannot be named (gone, unmapped meanwhile) is
    // left out; a single-window picture has nothing then.
    std::vector<bool> contents(layers.size(), false);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Reply<xcb_generic_error_t> err(xcb_request_check(conn, naming[i]));
        contents[i] = !err;
        if (contents[i]) res.pixmaps.push_back(named[i]);
    }
    if (layers.size() == 1 && !contents[0]) {
        error = "the window has no contents to read";
        return std::nullopt;
    }

    // What each layer's hidden parts hold now and what was seeded there,
    // read all at once before anything is painted.
    std::vector<Tracked*> tracked(layers.size(), nullptr);
    std::vector<std::vector<bool>> hiding(layers.size());
    std::vector<std::size_t> firstRead(layers.size(), 0);
    std::vector<std::pair<xcb_drawable_t, Rect>> readAreas;
    {
        std::map<xcb_window_t, Tracked*> byFrame;
        for (Tracked& t : c.tracked) byFrame.emplace(t.frame, &t);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!contents[i]) continue;
            auto found = byFrame.find(layers[i]->frame);
            if (found == byFrame.end()) continue;
            tracked[i] = found->second;
            firstRead[i] = readAreas.size();
            const Rect frame{0, 0, layers[i]->outer.width, layers[i]->outer.height};
            for (const Seeded& seeded : tracked[i]->seeded) {
                const bool hide = hideStale(seeded.coverer);
                hiding[i].push_back(hide);
                Rect part = hide ? seeded.rect.intersection(frame) : Rect{};
                if (part.width <= 0 || part.height <= 0) part = Rect{};
                readAreas.push_back({named[i], part});
                // A small part's copy is read whole once and kept.
                Rect fromCopy{part.x - seeded.rect.x, part.y - seeded.rect.y, part.width,
                              part.height};
                if (part.width <= 0 || seeded.pixels)
                    fromCopy = Rect{};
                else if (seeded.rect.width * seeded.rect.height <= kPipelinedPixels)
                    fromCopy = {0, 0, seeded.rect.width, seeded.rect.height};
                readAreas.push_back({seeded.copy, fromCopy});
            }
        }
    }
    std::vector<std::optional<Bitmap>> pixels = readAll(conn, c, readAreas);

    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!contents[i]) continue;
        const TopLevel* w = layers[i];
        const xcb_pixmap_t pixmap = named[i];
        xcb_render_pictformat_t format = formatOf(c, w->visual);
        if (!format)
            format = standardFormat(
                c, w->depth == 32 ? XCB_PICT_STANDARD_ARGB_32 : XCB_PICT_STANDARD_RGB_24);
        if (!format) continue;
        xcb_render_picture_t pic = xcb_generate_id(conn);
        xcb_render_create_picture(conn, pic, pixmap, format, 0, nullptr);
        res.pictures.push_back(pic);
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, pic, XCB_NONE, dst, 0, 0, 0, 0,
                             sx(w->outer.x), sy(w->outer.y),
                             static_cast<std::uint16_t>(w->outer.width),
                             static_cast<std::uint16_t>(w->outer.height));
        if (Tracked* t = tracked[i]) {
            std::vector<Seeded> left;
            for (std::size_t k = 0; k < t->seeded.size(); ++k) {
                Seeded& seeded = t->seeded[k];
                const std::size_t at = firstRead[i] + 2 * k;
                const Rect& part = readAreas[at].second;
                const Rect& fromCopy = readAreas[at + 1].second;
                const bool keep = fromCopy.width == seeded.rect.width &&
                                  fromCopy.height == seeded.rect.height &&
                                  seeded.rect.width * seeded.rect.height <= kPipelinedPixels;
                if (pixels[at + 1] && keep) seeded.pixels = std::move(pixels[at + 1]);
                const Bitmap* copied = seeded.pixels    ? &*seeded.pixels
                                       : pixels[at + 1] ? &*pixels[at + 1]
                                                        : nullptr;
                const int ox = seeded.pixels ? part.x - seeded.rect.x : 0;
                const int oy = seeded.pixels ? part.y - seeded.rect.y : 0;
                if (hiding[i][k] && hideSeeded(conn, seeded, part, pixels[at], copied, ox, oy, dst,
                                               sx(w->outer.x), sy(w->outer.y))) {
                    forget(conn, seeded);
                    continue;
                }
                left.push_back(std::move(seeded));
            }
            t->seeded = std::move(left);
        }
    }
    return readPixelsInPlace(conn, c.segment, target, {0, 0, area.width, area.height}, error);
}

std::optional<ReadPixels> readScreen(xcb_connection_t* conn, xcb_screen_t* screen, const Rect& area,
                                     std::string& error) {
    Compositor& c = stateFor(conn);
    return readPixelsInPlace(conn, c.segment, screen->root, area, error);
}

std::optional<ReadPixels> readScreenHidingStale(xcb_connection_t* conn, xcb_screen_t* screen,
                                                const Rect& area,
                                                const std::vector<TopLevel>& windows,
                                                const HideStale& hideStale, std::string& error) {
    Compositor& c = stateFor(conn);
    // The parts to hide that reach into the picture, with the rectangle of
    // each (root coordinates) that lies on the picture and in its frame.
    struct Hidden {
        Seeded* seeded;
        Rect onScreen;
        std::size_t stack;  // the window's place, bottom to top
        bool whole;         // all of the part is on the picture and in the frame
    };
    std::vector<Hidden> hidden;
    {
        std::map<xcb_window_t, Tracked*> byFrame;
        for (Tracked& t : c.tracked) byFrame.emplace(t.frame, &t);
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const TopLevel& w = windows[i];
            if (!w.viewable || !w.outer.intersects(area)) continue;
            auto found = byFrame.find(w.frame);
            if (found == byFrame.end()) continue;
            for (Seeded& seeded : found->second->seeded) {
                if (!hideStale(seeded.coverer)) continue;
                const Rect part{w.outer.x + seeded.rect.x, w.outer.y + seeded.rect.y,
                                seeded.rect.width, seeded.rect.height};
                const Rect shown = part.intersection(w.outer).intersection(area);
                if (shown.width <= 0 || shown.height <= 0) continue;
                const bool whole = shown.width == part.width && shown.height == part.height;
                hidden.push_back({&seeded, shown, i, whole});
            }
        }
    }
    // The screen shows a part's own pixels only where no window above its
    // own covers it; a window above over a part shows its pixels there, which
    // the copy (taken from the screen) then holds too, and they must not be
    // hidden. So the screen serves only when no part is covered; otherwise
    // the picture is composed.
    if (!hidden.empty()) {
        Rect around = hidden.front().onScreen;
        for (const Hidden& h : hidden) around = around.around(h.onScreen);
        std::vector<std::size_t> near;  // viewable windows reaching into any part's area
        for (std::size_t j = 0; j < windows.size(); ++j)
            if (windows[j].viewable && windows[j].outer.intersects(around)) near.push_back(j);
        for (const Hidden& h : hidden)
            for (auto j = std::upper_bound(near.begin(), near.end(), h.stack); j != near.end(); ++j)
                if (windows[*j].outer.intersects(h.onScreen)) {
                    std::vector<const TopLevel*> layers;
                    for (const TopLevel& w : windows)
                        if (w.viewable && w.outer.intersects(area)) layers.push_back(&w);
                    return compose(conn, screen, area, windows, layers, hideStale, true, error);
                }
    }
    // The copies not yet kept: a small one is read whole once and kept, a
    // large one only where it shows. All are read before the screen, which
    // goes through the same segment.
    std::vector<std::pair<xcb_drawable_t, Rect>> readAreas;
    std::vector<std::size_t> readFor;
    for (std::size_t h = 0; h < hidden.size(); ++h) {
        const Seeded& seeded = *hidden[h].seeded;
        if (seeded.pixels) continue;
        const Rect& shown = hidden[h].onScreen;
        Rect fromCopy{0, 0, seeded.rect.width, seeded.rect.height};
        if (seeded.rect.width * seeded.rect.height > kPipelinedPixels) {
            const TopLevel& w = windows[hidden[h].stack];
            fromCopy = {shown.x - w.outer.x - seeded.rect.x, shown.y - w.outer.y - seeded.rect.y,
                        shown.width, shown.height};
        }
        readAreas.push_back({seeded.copy, fromCopy});
        readFor.push_back(h);
    }
    std::vector<std::optional<Bitmap>> copies = readAll(conn, c, readAreas);
    std::vector<const Bitmap*> copyOf(hidden.size(), nullptr);
    std::vector<Rect> copyRect(hidden.size());  // part coordinates the copy's pixels start at
    for (std::size_t k = 0; k < readFor.size(); ++k) {
        Seeded& seeded = *hidden[readFor[k]].seeded;
        if (!copies[k]) continue;
        if (readAreas[k].second.width == seeded.rect.width &&
            readAreas[k].second.height == seeded.rect.height)
            seeded.pixels = std::move(copies[k]);
        else
            copyOf[readFor[k]] = &*copies[k];
        copyRect[readFor[k]] = readAreas[k].second;
    }

    std::optional<ReadPixels> read = readPixelsInPlace(conn, c.segment, screen->root, area, error);
    if (!read) return std::nullopt;
    // The picture's own pixels: the segment's (lent, ours until the next
    // read) or a copy.
    std::uint8_t* pixels =
        read->owned ? read->owned->pixels.data() : static_cast<std::uint8_t*>(c.segment.addr);
    const std::size_t stride = read->owned ? read->owned->stride : read->lent.stride;

    // A part is forgotten once all of it showed repainted.
    std::set<const Seeded*> repainted;
    for (std::size_t h = 0; h < hidden.size(); ++h) {
        Hidden& part = hidden[h];
        const TopLevel& w = windows[part.stack];
        const Bitmap* copy = part.seeded->pixels ? &*part.seeded->pixels : copyOf[h];
        // Where the part's pixels begin in the copy's bitmap.
        const Rect origin = part.seeded->pixels ? Rect{} : copyRect[h];
        const int px = w.outer.x + part.seeded->rect.x, py = w.outer.y + part.seeded->rect.y;
        const Rect& r = part.onScreen;
        bool anySame = !copy;  // a copy that cannot be read hides the part whole
        for (int y = r.y; y < r.y + r.height; ++y) {
            std::uint8_t* row = pixels + static_cast<std::size_t>(y - area.y) * stride;
            for (int x = r.x; x < r.x + r.width; ++x) {
                std::uint8_t* a = row + 4 * static_cast<std::size_t>(x - area.x);
                bool same = true;
                if (copy) {
                    const std::uint8_t* b =
                        copy->pixels.data() +
                        static_cast<std::size_t>(y - py - origin.y) * copy->stride +
                        4 * static_cast<std::size_t>(x - px - origin.x);
                    // Only the colour bytes count: the fourth is padding on 24-bit frames.
                    same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
                }
                if (!same) continue;
                anySame = true;
                a[0] = a[1] = a[2] = static_cast<std::uint8_t>(kNeutral.red >> 8);
            }
        }
        if (!anySame && part.whole) repainted.insert(part.seeded);
    }
    if (!repainted.empty())
        for (Tracked& t : c.tracked)
            std::erase_if(t.seeded, [&](Seeded& s) {
                if (!repainted.count(&s)) return false;
                forget(conn, s);
                return true;
            });
    return read;
}

}  // namespace helper::x11
