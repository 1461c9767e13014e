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
    // Asked first: a window that is gone has no owner, whatever X-Resource
    // says about the client that holds its id range now.
    xcb_get_window_attributes_cookie_t exists;
    xcb_get_property_cookie_t pid, machine, gtkApplicationId, wmClass, transientFor;
    ServerPidRequest server;
};

struct WindowOwner {
    bool exists = false;  // the window was there when asked
    // The pid the window is named by: the X server's for a local client,
    // else the one the window claims (from this machine only).
    std::optional<pid_t> pid;
    // _NET_WM_PID from this machine: the client's own word, which any
    // client can set to any pid. Counts only as one more identity the window
    // might have, never as a reason to trust it for other windows.
    std::optional<pid_t> claimedPid;
    platform::WindowHints hints;
    // WM_TRANSIENT_FOR: the window this one is a dialog of, whichever
    // process shows it; XCB_NONE when none.
    xcb_window_t transientFor = XCB_NONE;
};

// Sends the existence, owner and identity requests for `window`.
OwnerRequests requestOwner(xcb_connection_t* conn, xcb_window_t window, const Atoms& atoms);

// Collects them. The pid is the one the X server itself knows for the
// client that created the window (X-Resource, local clients only), which
// no client can forge; else _NET_WM_PID when the window comes from this
// machine (WM_CLIENT_MACHINE absent or ours; a pid from another host names
// some unrelated local process). Nothing but `exists` = false for a window
// that is gone.
WindowOwner collectOwner(xcb_connection_t* conn, const OwnerRequests& requests, const Atoms& atoms);

// Nothing without the extension or when the window is gone.
ServerPidRequest requestServerPid(xcb_connection_t* conn, xcb_window_t window);
std::optional<pid_t> collectServerPid(xcb_connection_t* conn, const ServerPidRequest& request);

}  // namespace helper::x11
