// Atom interning, batched and cached per connection generation.
#include "platform/x11/atoms.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/x11/connection.h"

namespace helper::x11 {

Atoms atoms() {
    static std::mutex mutex;
    static Atoms cached;
    static std::uint64_t cachedGeneration = 0;

    xcb_connection_t* conn = connection();
    if (!conn) return {};
    std::uint64_t current = generation();
    std::lock_guard lock(mutex);
    if (cachedGeneration == current) return cached;

#define HELPER_X11_ATOM_SEND(name) \
    xcb_intern_atom_cookie_t name##Cookie = xcb_intern_atom(conn, 0, std::strlen(#name), #name);
    HELPER_X11_ATOMS(HELPER_X11_ATOM_SEND)
#undef HELPER_X11_ATOM_SEND

    Atoms fresh;
    bool complete = true;
#define HELPER_X11_ATOM_COLLECT(name)                                                         \
    if (Reply<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(conn, name##Cookie, nullptr)}) \
        fresh.name = r->atom;                                                                 \
    else                                                                                      \
        complete = false;
    HELPER_X11_ATOMS(HELPER_X11_ATOM_COLLECT)
#undef HELPER_X11_ATOM_COLLECT

    // A lost connection mid-way leaves holes; try again on the next call.
    if (!complete) return {};
    cached = fresh;
    cachedGeneration = current;
    return cached;
}

}  // namespace helper::x11
