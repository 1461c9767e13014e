// What the X test clients share: the connection and its screen, atoms,
// property reads and writes, and the properties every test window carries.
#pragma once

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace x_tool {

inline xcb_connection_t* conn;
inline xcb_screen_t* screen;

// Connects to $DISPLAY and picks its screen; false when there is none.
inline bool connect() {
    int screenNumber = 0;
    conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) return false;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    screen = it.data;
    return true;
}

inline xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, strlen(name), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

inline bool hasProperty(xcb_window_t w, xcb_atom_t prop) {
    auto* r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    bool has = r && r->type != XCB_NONE;
    free(r);
    return has;
}

inline void setString(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& value) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, prop, type, 8, value.size(), value.data());
}

inline void setCardinal(xcb_window_t w, xcb_atom_t prop, uint32_t value) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, prop, XCB_ATOM_CARDINAL, 32, 1, &value);
}

// WM_CLIENT_MACHINE: this host, so the window's _NET_WM_PID counts as local.
inline void setClientMachine(xcb_window_t w) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    setString(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
}

// Size hints that ask for the position and size as given (StaticGravity
// puts the client window itself there, not its frame).
inline void askForGeometry(xcb_window_t w, int x, int y, int width, int height) {
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8 | 512;  // USPosition, USSize, PPosition, PSize, PWinGravity
    hints[1] = x, hints[2] = y, hints[3] = width, hints[4] = height;
    hints[17] = XCB_GRAVITY_STATIC;
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

// One round trip: the server has seen every request sent before it.
inline void roundTrip() {
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

}  // namespace x_tool
