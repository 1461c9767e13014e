// fake_idle_monitor MS: stands in for a compositor's idle counter on the
// session bus (org.gnome.Mutter.IdleMonitor, GetIdletime answering MS), so
// tests can tell which source the idle reply came from. Prints "ready" once
// it owns the name; ends when standard input closes.
#include <cstdlib>

#include "bus_service.h"

namespace {

const char* kIntrospection =
    "<node><interface name='org.gnome.Mutter.IdleMonitor'>"
    "<method name='GetIdletime'><arg type='t' name='idletime' direction='out'/></method>"
    "</interface></node>";

guint64 idleMs = 0;

void handle(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", idleMs));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) idleMs = strtoull(argv[1], nullptr, 10);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 2;
    static const GDBusInterfaceVTable vtable = {handle, nullptr, nullptr, {}};
    return serveOnBus(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                      kIntrospection, &vtable);
}
