// Screen access and idle time on X11.
#include <xcb/screensaver.h>

#include "platform/session/wayland.h"
#include "platform/status.h"
#include "platform/x11/connection.h"
#include "platform/x11/idle.h"

namespace helper::platform {

bool screenCaptureAllowed() {
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!conn || !screen) return false;
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, screen->root), nullptr));
    // An XWayland root answers too, but holds only the X11 clients' pixels:
    // reading it is not access to the screen.
    return geometry != nullptr && currentSession() == SessionKind::X11;
}

bool requestScreenCapture() {
    return screenCaptureAllowed();
}

}  // namespace helper::platform

namespace helper::x11 {

std::optional<double> secondsSinceInput() {
    xcb_connection_t* conn = connection();
    xcb_screen_t* root = screen();
    if (!conn || !root) return std::nullopt;
    Reply<xcb_screensaver_query_info_reply_t> info(xcb_screensaver_query_info_reply(
        conn, xcb_screensaver_query_info(conn, root->root), nullptr));
    if (!info) return std::nullopt;
    return info->ms_since_user_input / 1000.0;
}

}  // namespace helper::x11
