// Which process owns a window, and what the window says about its
// application. Requests are split from replies so a caller listing many
// windows sends them all before collecting any.
#pragma once

#include <sys/types.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <optional>

#include "platform/apps.h"
#include "platform/x11/atoms.h"

namespace helper::x11 {

struct OwnerRequests {
    xcb_get_property_cookie_t pid, machine, gtkApplicationId, wmClass;
    bool askedServer = false;
    xcb_res_query_client_ids_cookie_t server{};
};

struct WindowOwner {
    std::optional<pid_t> pid;
    platform::WindowHints hints;
};

// Sends the owner and identity requests for `window`.
OwnerRequests requestOwner(xcb_connection_t* conn, xcb_window_t window, const Atoms& atoms);

// Collects them. The pid is _NET_WM_PID when the window comes from this
// machine (WM_CLIENT_MACHINE absent or ours; a pid from another host names
// some unrelated local process), else the pid the X server itself knows for
// the client that created the window (X-Resource), which also covers
// clients that never set _NET_WM_PID.
WindowOwner collectOwner(xcb_connection_t* conn, const OwnerRequests& requests, const Atoms& atoms);

}  // namespace helper::x11
