// The managed client windows in stacking order, read from the window tree
// for window managers that keep no _NET_CLIENT_LIST_STACKING (Weston's X
// window manager under XWayland, managers without EWMH).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace helper::x11 {

// Bottom to top, like _NET_CLIENT_LIST_STACKING: each top-level window that
// carries WM_STATE, or else its first child that does (the client inside a
// window manager's frame). Empty when no window is managed.
std::vector<std::uint32_t> treeClients(xcb_connection_t* conn, xcb_window_t root);

}  // namespace helper::x11
