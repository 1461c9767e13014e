// Listing top-level windows: all requests of one round go out before any
// reply is read, so a screen of fifty windows costs a handful of round trips.
#include "platform/x11/capture_windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/apps.h"
#include "platform/x11/connection.h"

namespace helper::x11 {

Rect Rect::intersection(const Rect& o) const {
    int left = std::max(x, o.x), top = std::max(y, o.y);
    int right = std::min(x + width, o.x + o.width), bottom = std::min(y + height, o.y + o.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

namespace {

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : XCB_NONE;
}

bool hasProperty(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t prop) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return r && r->type != XCB_NONE;
}

// The window carrying WM_STATE inside a frame: window managers put the
// client one or two levels down.
xcb_window_t findClient(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t wmState, int depth) {
    if (hasProperty(conn, w, wmState)) return w;
    if (depth == 0) return XCB_NONE;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr));
    if (!tree) return XCB_NONE;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    int n = xcb_query_tree_children_length(tree.get());
    for (int i = n - 1; i >= 0; --i)
        if (xcb_window_t c = findClient(conn, children[i], wmState, depth - 1)) return c;
    return XCB_NONE;
}

// A window inside `frame` owned by another process than the frame: the
// client of a frame that has no WM_STATE yet (a window manager maps the frame
// and reparents the client before it sets the state, and unmapping and
// mapping again repeats that). Without this the picture would take the frame
// for the window manager's own and draw a left-out client's pixels.
xcb_window_t foreignChild(xcb_connection_t* conn, xcb_window_t frame, std::optional<pid_t> framePid,
                          int depth) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, frame), nullptr));
    if (!tree) return XCB_NONE;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    int n = xcb_query_tree_children_length(tree.get());
    for (int i = n - 1; i >= 0; --i) {
        std::optional<pid_t> pid = platform::windowOwnerPid(children[i]);
        if (pid && pid != framePid) return children[i];
        if (depth > 1)
            if (xcb_window_t c = foreignChild(conn, children[i], framePid, depth - 1)) return c;
    }
    return XCB_NONE;
}

}  // namespace

std::vector<TopLevel> topLevels(xcb_connection_t* conn, xcb_window_t root) {
    std::vector<TopLevel> out;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
    if (!tree) return out;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    int n = xcb_query_tree_children_length(tree.get());

    std::vector<xcb_get_window_attributes_cookie_t> attrs(n);
    std::vector<xcb_get_geometry_cookie_t> geoms(n);
    for (int i = 0; i < n; ++i) {
        attrs[i] = xcb_get_window_attributes(conn, children[i]);
        geoms[i] = xcb_get_geometry(conn, children[i]);
    }
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(conn, attrs[i], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, geoms[i], nullptr));
        if (!a || !g || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        TopLevel t;
        t.frame = children[i];
        t.visual = a->visual;
        t.depth = g->depth;
        t.border = g->border_width;
        t.outer = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
        t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        out.push_back(t);
    }

    xcb_atom_t wmState = intern(conn, "WM_STATE");
    for (TopLevel& t : out) {
        if (!t.viewable) continue;
        xcb_window_t client = wmState ? findClient(conn, t.frame, wmState, 2) : XCB_NONE;
        if (!client) client = foreignChild(conn, t.frame, platform::windowOwnerPid(t.frame), 2);
        t.client = client ? client : t.frame;
        t.clientViewable = true;
        if (t.client != t.frame) {
            Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
                conn, xcb_get_window_attributes(conn, t.client), nullptr));
            t.clientViewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        std::optional<pid_t> pid = platform::windowOwnerPid(t.client);
        if (!pid) continue;
        t.pid = *pid;
        if (auto app = platform::runningApplication(t.pid, t.client))
            t.app = capture::App{app->bundleId.value_or(""), app->localizedName.value_or("")};
    }
    return out;
}

}  // namespace helper::x11
