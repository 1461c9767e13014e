// Lazily opened, self-healing X connection.
#include "platform/x11/connection.h"

#include <cstdlib>
#include <mutex>

namespace helper::x11 {
namespace {

// One instance serves the whole process. `conn` stays null until a connect succeeds, and
// `generation` is then 1, so 0 means there has been no connection yet.
struct State {
    std::mutex mutex;
    xcb_connection_t* conn = nullptr;
    int screenNumber = 0;
    std::uint64_t generation = 0;
};

State& state() {
    static State s;
    return s;
}

xcb_screen_t* screenOf(xcb_connection_t* conn, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; it.rem; xcb_screen_next(&it), ++i)
        if (i == number) return it.data;
    return nullptr;
}

}  // namespace

xcb_connection_t* connection() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // An xcb connection in error never recovers, so it is released before a new attempt. Pointers
    // from earlier calls are invalid afterwards.
    if (s.conn && xcb_connection_has_error(s.conn)) {
        xcb_disconnect(s.conn);
        s.conn = nullptr;
    }
    if (!s.conn) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return nullptr;
        int number = 0;
        xcb_connection_t* conn = xcb_connect(display, &number);
        // xcb_connect returns an object even on failure, so it needs this check and still has to
        // be disconnected. State is written only after both tests pass, so a failed attempt leaves
        // `generation` unchanged.
        if (xcb_connection_has_error(conn) || !screenOf(conn, number)) {
            xcb_disconnect(conn);
            return nullptr;
        }
        s.conn = conn;
        s.screenNumber = number;
        ++s.generation;
    }
    return s.conn;
}

xcb_screen_t* screen() {
    xcb_connection_t* conn = connection();
    if (!conn) return nullptr;
    return screenOf(conn, state().screenNumber);
}

std::uint64_t generation() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.generation;
}

}  // namespace helper::x11
