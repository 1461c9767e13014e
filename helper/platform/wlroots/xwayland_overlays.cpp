// One query of the root's children, then their attributes and geometry in
// one pipelined batch; owners only for the few that are mapped.
#include "platform/wlroots/xwayland_overlays.h"

#include "platform/apps.h"
#include "platform/x11/connection.h"

namespace helper::wlroots {

std::vector<Overlay> xwaylandOverlays(bool owners) {
    std::vector<Overlay> overlays;
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = conn ? x11::screen() : nullptr;
    if (!screen) return overlays;
    x11::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr));
    if (!tree) return overlays;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(conn, children[i]));
        geometries.push_back(xcb_get_geometry(conn, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        x11::Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(conn, attributes[i], nullptr));
        x11::Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(conn, geometries[i], nullptr));
        if (!a || !g || !a->override_redirect || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        Overlay o;
        double border = g->border_width;
        o.rect = {g->x - 0.0, g->y - 0.0, g->width + 2 * border, g->height + 2 * border};
        if (owners)
            if (std::optional<pid_t> pid = platform::windowOwnerPid(children[i])) {
                o.pid = *pid;
                if (auto app = platform::runningApplication(*pid, children[i]))
                    o.app =
                        capture::App{app->bundleId.value_or(""), app->localizedName.value_or("")};
            }
        overlays.push_back(o);
    }
    return overlays;
}

}  // namespace helper::wlroots
