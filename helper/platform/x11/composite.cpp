// Composition with RENDER (op SRC, which copies across depths, so ARGB
// frames land as the server itself shows them), seeded-pixel tracking with
// XFixes regions and Damage, and the pixel reads.
#include "platform/x11/composite.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <cstring>

#include "platform/x11/capture_pixels.h"
#include "platform/x11/connection.h"

namespace helper::x11 {
namespace {

// A region of a window's own pixels (window coordinates, inside the border)
// that another window covered when the redirect was taken.
struct Seeded {
    std::optional<capture::App> coverer;
    xcb_xfixes_region_t region = 0;
};

struct Tracked {
    xcb_window_t frame = 0;
    xcb_damage_damage_t damage = 0;
    std::vector<Seeded> seeded;
};

struct Compositor {
    xcb_connection_t* conn = nullptr;  // the connection the state below belongs to
    std::uint64_t generation = 0;
    bool extensionsReady = false;
    bool redirected = false;
    Reply<xcb_render_query_pict_formats_reply_t> formats;
    std::vector<Tracked> tracked;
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
        !present(conn, &xcb_xfixes_id) || !present(conn, &xcb_damage_id)) {
        error = "the X server lacks the Composite, RENDER, XFixes or Damage extension";
        return false;
    }
    auto cv = xcb_composite_query_version(conn, 0, 4);
    auto rv = xcb_render_query_version(conn, 0, 11);
    auto xv = xcb_xfixes_query_version(conn, 5, 0);
    auto dv = xcb_damage_query_version(conn, 1, 1);
    auto pf = xcb_render_query_pict_formats(conn);
    Reply<xcb_composite_query_version_reply_t> cr(
        xcb_composite_query_version_reply(conn, cv, nullptr));
    Reply<xcb_render_query_version_reply_t> rr(xcb_render_query_version_reply(conn, rv, nullptr));
    Reply<xcb_xfixes_query_version_reply_t> xr(xcb_xfixes_query_version_reply(conn, xv, nullptr));
    Reply<xcb_damage_query_version_reply_t> dr(xcb_damage_query_version_reply(conn, dv, nullptr));
    c.formats.reset(xcb_render_query_pict_formats_reply(conn, pf, nullptr));
    if (!cr || !rr || !xr || !dr || !c.formats) {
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

xcb_rectangle_t xrect(const Rect& r) {
    return {static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
            static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)};
}

// Remembers, for every viewable window, the parts that windows above it
// covered: exactly what the redirect is about to seed with foreign pixels.
void rememberSeeded(xcb_connection_t* conn, Compositor& c, const std::vector<TopLevel>& windows) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const TopLevel& below = windows[i];
        if (!below.viewable) continue;
        Tracked t{below.frame, 0, {}};
        for (std::size_t j = i + 1; j < windows.size(); ++j) {
            const TopLevel& above = windows[j];
            if (!above.viewable) continue;
            Rect overlap = below.outer.intersection(above.outer);
            if (overlap.width <= 0) continue;
            overlap.x -= below.outer.x + below.border;
            overlap.y -= below.outer.y + below.border;
            xcb_rectangle_t r = xrect(overlap);
            Seeded s{above.app, xcb_generate_id(conn)};
            xcb_xfixes_create_region(conn, s.region, 1, &r);
            t.seeded.push_back(std::move(s));
        }
        if (t.seeded.empty()) continue;
        c.tracked.push_back(std::move(t));
    }
}

void forget(xcb_connection_t* conn, Tracked& t, bool destroyDamage) {
    for (Seeded& s : t.seeded) discard(conn, xcb_xfixes_destroy_region_checked(conn, s.region));
    t.seeded.clear();
    if (destroyDamage && t.damage) discard(conn, xcb_damage_destroy_checked(conn, t.damage));
}

// Takes away from every remembered region what its window has repainted
// since the last look, and drops what is empty or belongs to a gone window.
void refreshSeeded(xcb_connection_t* conn, Compositor& c, const std::vector<TopLevel>& windows) {
    if (c.tracked.empty()) return;
    xcb_xfixes_region_t repainted = xcb_generate_id(conn);
    xcb_xfixes_create_region(conn, repainted, 0, nullptr);
    std::vector<Tracked> kept;
    for (Tracked& t : c.tracked) {
        bool exists = false;
        for (const TopLevel& w : windows) exists = exists || w.frame == t.frame;
        if (!exists) {
            // The damage object went with its window.
            forget(conn, t, false);
            continue;
        }
        discard(conn, xcb_damage_subtract_checked(conn, t.damage, XCB_NONE, repainted));
        for (Seeded& s : t.seeded) xcb_xfixes_subtract_region(conn, s.region, repainted, s.region);
        kept.push_back(std::move(t));
    }
    xcb_xfixes_destroy_region(conn, repainted);

    std::vector<std::vector<xcb_xfixes_fetch_region_cookie_t>> cookies;
    for (Tracked& t : kept) {
        cookies.emplace_back();
        for (Seeded& s : t.seeded)
            cookies.back().push_back(xcb_xfixes_fetch_region(conn, s.region));
    }
    c.tracked.clear();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Tracked& t = kept[i];
        std::vector<Seeded> left;
        for (std::size_t k = 0; k < t.seeded.size(); ++k) {
            Reply<xcb_xfixes_fetch_region_reply_t> r(
                xcb_xfixes_fetch_region_reply(conn, cookies[i][k], nullptr));
            if (r && xcb_xfixes_fetch_region_rectangles_length(r.get()) == 0)
                xcb_xfixes_destroy_region(conn, t.seeded[k].region);
            else
                left.push_back(std::move(t.seeded[k]));
        }
        t.seeded = std::move(left);
        if (t.seeded.empty()) {
            forget(conn, t, true);
            continue;
        }
        c.tracked.push_back(std::move(t));
    }
}

const Tracked* trackedFor(const Compositor& c, xcb_window_t frame) {
    for (const Tracked& t : c.tracked)
        if (t.frame == frame) return &t;
    return nullptr;
}

struct Resources {
    xcb_connection_t* conn;
    std::vector<xcb_render_picture_t> pictures;
    std::vector<xcb_pixmap_t> pixmaps;
    std::vector<xcb_xfixes_region_t> regions;
    ~Resources() {
        for (auto p : pictures) discard(conn, xcb_render_free_picture_checked(conn, p));
        for (auto p : pixmaps) discard(conn, xcb_free_pixmap_checked(conn, p));
        for (auto r : regions) discard(conn, xcb_xfixes_destroy_region_checked(conn, r));
    }
};

// The root pixmap a desktop background setter published, if it is still a
// pixmap of the screen's depth.
xcb_pixmap_t rootPixmap(xcb_connection_t* conn, const Compositor& c, xcb_screen_t* screen) {
    for (xcb_atom_t atom : c.rootPixmapAtoms) {
        if (!atom) continue;
        Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, screen->root, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 4) continue;
        xcb_pixmap_t pixmap;
        std::memcpy(&pixmap, xcb_get_property_value(p.get()), 4);
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(conn, xcb_get_geometry(conn, pixmap), nullptr));
        if (g && g->depth == screen->root_depth) return pixmap;
    }
    return XCB_NONE;
}

constexpr xcb_render_color_t kNeutral{0x8080, 0x8080, 0x8080, 0xffff};

}  // namespace

bool prepareComposite(xcb_connection_t* conn, xcb_screen_t* screen,
                      const std::vector<TopLevel>& windows, std::string& error) {
    Compositor& c = stateFor(conn);
    if (!readyExtensions(conn, c, error)) return false;
    if (!c.redirected) {
        rememberSeeded(conn, c, windows);
        Reply<xcb_generic_error_t> err(
            xcb_request_check(conn, xcb_composite_redirect_subwindows_checked(
                                        conn, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
        if (err) {
            for (Tracked& t : c.tracked) forget(conn, t, false);
            c.tracked.clear();
            error = "the X server refused to redirect the screen's windows";
            return false;
        }
        c.redirected = true;
        // Watched from here on: whatever a window draws after this point is
        // its own.
        for (Tracked& t : c.tracked) {
            t.damage = xcb_generate_id(conn);
            discard(conn, xcb_damage_create_checked(conn, t.damage, t.frame,
                                                    XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
        }
        return true;
    }
    refreshSeeded(conn, c, windows);
    return true;
}

bool redirected(xcb_connection_t* conn) {
    Compositor& c = stateFor(conn);
    return c.redirected;
}

bool staleVisible(const std::vector<TopLevel>& windows, const Rect& area,
                  const HideStale& hideStale) {
    const Compositor& c = state();
    for (const TopLevel& w : windows) {
        if (!w.viewable || !w.outer.intersects(area)) continue;
        if (const Tracked* t = trackedFor(c, w.frame))
            for (const Seeded& s : t->seeded)
                if (hideStale(s.coverer)) return true;
    }
    return false;
}

std::optional<Bitmap> compose(xcb_connection_t* conn, xcb_screen_t* screen, const Rect& area,
                              const std::vector<TopLevel>& windows,
                              const std::vector<const TopLevel*>& layers,
                              const HideStale& hideStale, bool withBackground, std::string& error) {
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

    if (withBackground) {
        // The published background first, then the root's own pixels where
        // no window lies over them (the true background even without one).
        if (xcb_pixmap_t bg = rootPixmap(conn, c, screen)) {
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

    for (const TopLevel* w : layers) {
        xcb_render_pictformat_t format = formatOf(c, w->visual);
        if (!format)
            format = standardFormat(
                c, w->depth == 32 ? XCB_PICT_STANDARD_ARGB_32 : XCB_PICT_STANDARD_RGB_24);
        if (!format) continue;
        xcb_pixmap_t pixmap = xcb_generate_id(conn);
        Reply<xcb_generic_error_t> err(xcb_request_check(
            conn, xcb_composite_name_window_pixmap_checked(conn, w->frame, pixmap)));
        if (err) {
            if (layers.size() == 1) {
                error = "the window has no contents to read";
                return std::nullopt;
            }
            continue;
        }
        res.pixmaps.push_back(pixmap);
        xcb_render_picture_t pic = xcb_generate_id(conn);
        xcb_render_create_picture(conn, pic, pixmap, format, 0, nullptr);
        res.pictures.push_back(pic);
        xcb_render_composite(conn, XCB_RENDER_PICT_OP_SRC, pic, XCB_NONE, dst, 0, 0, 0, 0,
                             sx(w->outer.x), sy(w->outer.y),
                             static_cast<std::uint16_t>(w->outer.width),
                             static_cast<std::uint16_t>(w->outer.height));
        if (const Tracked* t = trackedFor(c, w->frame)) {
            const xcb_rectangle_t frame{sx(w->outer.x), sy(w->outer.y),
                                        static_cast<std::uint16_t>(w->outer.width),
                                        static_cast<std::uint16_t>(w->outer.height)};
            for (const Seeded& s : t->seeded) {
                if (!hideStale(s.coverer)) continue;
                xcb_xfixes_set_picture_clip_region(conn, dst, s.region, sx(w->outer.x + w->border),
                                                   sy(w->outer.y + w->border));
                xcb_render_fill_rectangles(conn, XCB_RENDER_PICT_OP_SRC, dst, kNeutral, 1, &frame);
            }
            xcb_xfixes_set_picture_clip_region(conn, dst, XCB_NONE, 0, 0);
        }
    }
    return readPixels(conn, c.segment, target, {0, 0, area.width, area.height}, error);
}

std::optional<Bitmap> readScreen(xcb_connection_t* conn, xcb_screen_t* screen, const Rect& area,
                                 std::string& error) {
    Compositor& c = stateFor(conn);
    return readPixels(conn, c.segment, screen->root, area, error);
}

}  // namespace helper::x11
