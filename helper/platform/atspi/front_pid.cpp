// The active window's owner.
#include "platform/atspi/front_pid.h"

#include "platform/apps.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"
#include "platform/x11/properties.h"

namespace helper::platform::atspi {

std::optional<pid_t> activeWindowPid() {
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!conn || !screen) return std::nullopt;
    x11::Atoms atoms = x11::atoms();
    x11::PropertyReply active =
        x11::takeProperty(conn, x11::requestProperty(conn, screen->root, atoms._NET_ACTIVE_WINDOW));
    std::optional<std::uint32_t> window = x11::first32(active.get(), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_NONE) return std::nullopt;
    return windowOwnerPid(*window);
}

}  // namespace helper::platform::atspi
