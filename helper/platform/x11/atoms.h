// The atoms the window probe speaks, interned once per X connection. All
// intern requests go out before the first reply is read, so the whole set
// costs one round trip.
#pragma once

#include <xcb/xcb.h>

namespace helper::x11 {

#define HELPER_X11_ATOMS(X)              \
    X(UTF8_STRING)                       \
    X(COMPOUND_TEXT)                     \
    X(_NET_ACTIVE_WINDOW)                \
    X(_NET_CLIENT_LIST_STACKING)         \
    X(_NET_CURRENT_DESKTOP)              \
    X(_NET_WM_DESKTOP)                   \
    X(_NET_WM_STATE)                     \
    X(_NET_WM_STATE_HIDDEN)              \
    X(_NET_WM_WINDOW_TYPE)               \
    X(_NET_WM_WINDOW_TYPE_DESKTOP)       \
    X(_NET_WM_WINDOW_TYPE_DOCK)          \
    X(_NET_WM_WINDOW_TYPE_TOOLBAR)       \
    X(_NET_WM_WINDOW_TYPE_MENU)          \
    X(_NET_WM_WINDOW_TYPE_UTILITY)       \
    X(_NET_WM_WINDOW_TYPE_SPLASH)        \
    X(_NET_WM_WINDOW_TYPE_DIALOG)        \
    X(_NET_WM_WINDOW_TYPE_DROPDOWN_MENU) \
    X(_NET_WM_WINDOW_TYPE_POPUP_MENU)    \
    X(_NET_WM_WINDOW_TYPE_TOOLTIP)       \
    X(_NET_WM_WINDOW_TYPE_NOTIFICATION)  \
    X(_NET_WM_WINDOW_TYPE_COMBO)         \
    X(_NET_WM_WINDOW_TYPE_DND)           \
    X(_NET_WM_WINDOW_TYPE_NORMAL)        \
    X(_NET_WM_NAME)                      \
    X(_NET_FRAME_EXTENTS)                \
    X(_NET_WM_WINDOW_OPACITY)            \
    X(_NET_WM_PID)                       \
    X(WM_STATE)                          \
    X(WM_CLIENT_LEADER)                  \
    X(_GTK_APPLICATION_ID)

// The interned atoms of the live connection; every member is XCB_NONE when
// there is no connection or interning failed.
struct Atoms {
#define HELPER_X11_ATOM_MEMBER(name) xcb_atom_t name = XCB_NONE;
    HELPER_X11_ATOMS(HELPER_X11_ATOM_MEMBER)
#undef HELPER_X11_ATOM_MEMBER
};

// Interns the set on first use and again after the connection was reopened
// (a new server may number atoms differently).
Atoms atoms();

}  // namespace helper::x11
