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

// The pid the X server knows for the client that created a window
// (X-Resource): asked with requestServerPid, read with collectServerPid.
struct ServerPidRequest {
    bool asked = false;
    xcb_res_query_client_ids_cookie_t cookie{};
};

struct OwnerRequests {
    xcb_get_property_cookie_t pid, machine, gtkApplicationId, wmClass;
    ServerPidRequest server;
};

struct WindowOwner {
    std::optional<pid_t> pid;
    platform::WindowHints hints;
};

// Sends the owner and identity requests for `window`. Without `askServer`
// the X-Resource question is left for requestServerPid, so a caller with
// many windows asks it only for those that need it.
OwnerRequests requestOwner(xcb_connection_t* conn, xcb_window_t window, const Atoms& atoms,
                           bool askServer = true);

// Collects them. The pid is _NET_WM_PID when the window comes from this
// machine (WM_CLIENT_MACHINE absent or ours; a pid from another host names
// some unrelated local process), else the pid the X server itself knows for
// the client that created the window (X-Resource), which also covers
// clients that never set _NET_WM_PID.
WindowOwner collectOwner(xcb_connection_t* conn, const OwnerRequests& requests, const Atoms& atoms);

// Nothing without the extension or when the window is gone.
ServerPidRequest requestServerPid(xcb_connection_t* conn, xcb_window_t window);
std::optional<pid_t> collectServerPid(xcb_connection_t* conn, const ServerPidRequest& request);

}  // namespace helper::x11
