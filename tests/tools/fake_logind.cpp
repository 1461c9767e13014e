// fake_logind ADDRESS SECONDS TYPE: stands in for logind's view of this
// process's session on the bus at ADDRESS (a private bus playing the system
// bus): /org/freedesktop/login1/session/auto idle for SECONDS (0: active)
// with session Type TYPE. Prints "ready" once it owns the name; ends when
// standard input closes.
#include <cstdlib>

#include "bus_service.h"

namespace {

const char* kIntrospection =
    "<node><interface name='org.freedesktop.login1.Session'>"
    "<property name='IdleHint' type='b' access='read'/>"
    "<property name='IdleSinceHint' type='t' access='read'/>"
    "<property name='Type' type='s' access='read'/>"
    "</interface></node>";

double idleSeconds = 0;
const char* sessionType = "wayland";
gint64 startedUs = 0;

GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                   GError**, gpointer) {
    if (g_str_equal(name, "IdleHint")) return g_variant_new_boolean(idleSeconds > 0);
    if (g_str_equal(name, "IdleSinceHint"))
        return g_variant_new_uint64(
            static_cast<guint64>(startedUs - static_cast<gint64>(idleSeconds * 1e6)));
    return g_variant_new_string(sessionType);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    idleSeconds = std::atof(argv[2]);
    sessionType = argv[3];
    startedUs = g_get_real_time();
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        argv[1],
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return 3;
    static const GDBusInterfaceVTable vtable = {nullptr, property, nullptr, {}};
    return serveOnBus(bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                      kIntrospection, &vtable);
}
