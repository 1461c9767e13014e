// libdbus, opened the first time a wire is needed rather than linked: it
// brings libsystemd and its compression and crypto libraries along, about
// 4 ms of start-up that `shot`, `idle` and every other command without
// accessibility would pay for nothing.
#pragma once

#include <dbus/dbus.h>

namespace helper::platform::atspi {

// clang-format off
#define HELPER_LIBDBUS_FUNCTIONS(X) \
    X(connection_close) \
    X(connection_get_is_connected) \
    X(connection_open_private) \
    X(connection_pop_message) \
    X(connection_read_write) \
    X(connection_send) \
    X(connection_set_exit_on_disconnect) \
    X(connection_unref) \
    X(error_free) \
    X(error_init) \
    X(free) \
    X(message_demarshal) \
    X(message_get_reply_serial) \
    X(message_get_type) \
    X(message_marshal) \
    X(message_unref)
// clang-format on

struct LibDbus {
#define HELPER_LIBDBUS_MEMBER(name) decltype(&dbus_##name) name = nullptr;
    HELPER_LIBDBUS_FUNCTIONS(HELPER_LIBDBUS_MEMBER)
#undef HELPER_LIBDBUS_MEMBER
};

// The library's functions, or nullptr when it cannot be opened (then no bus
// is reachable this way).
const LibDbus* libdbus();

}  // namespace helper::platform::atspi
