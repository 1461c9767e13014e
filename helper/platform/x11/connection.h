// The process's one X connection: opened on first use, kept for the life of
// the process, and reopened when the server went away (xcb reports a broken
// connection as an error state instead of ending the process as Xlib would).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

namespace helper::x11 {

// The live connection to the display named by DISPLAY, or nullptr when no
// server can be reached. Checks the connection's health on every call.
xcb_connection_t* connection();

// The default screen of the live connection (nullptr without one).
xcb_screen_t* screen();

// Counts successful (re)connections, so holders of server-side state (a
// composite redirect, cached atoms) can tell that it was lost.
std::uint64_t generation();

// Frees an xcb reply or error when it leaves scope.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace helper::x11
