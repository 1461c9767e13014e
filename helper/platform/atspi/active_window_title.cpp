// The active X window's title, when it belongs to a given process.
#include "platform/atspi/active_window_title.h"

#include "platform/apps.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"
#include "platform/x11/properties.h"

namespace helper::platform::atspi {

std::optional<std::string> activeWindowTitle(pid_t pid) {
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!conn || !screen) return std::nullopt;
    x11::Atoms a = x11::atoms();
    x11::PropertyReply active =
        x11::takeProperty(conn, x11::requestProperty(conn, screen->root, a._NET_ACTIVE_WINDOW));
    std::optional<std::uint32_t> window = x11::first32(active.get(), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_NONE) return std::nullopt;
    auto netName = x11::requestProperty(conn, *window, a._NET_WM_NAME, x11::kLongProperty);
    auto wmName = x11::requestProperty(conn, *window, XCB_ATOM_WM_NAME, x11::kLongProperty);
    x11::PropertyReply netNameReply = x11::takeProperty(conn, netName);
    x11::PropertyReply wmNameReply = x11::takeProperty(conn, wmName);
    if (windowOwnerPid(*window) != pid) return std::nullopt;
    if (auto name = x11::textOf(netNameReply.get(), a.UTF8_STRING, XCB_NONE)) return name;
    return x11::textOf(wmNameReply.get(), a.UTF8_STRING, a.COMPOUND_TEXT);
}

}  // namespace helper::platform::atspi
