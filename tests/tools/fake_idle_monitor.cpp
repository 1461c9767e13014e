// fake_idle_monitor MS: stands in for a compositor's idle counter on the
// session bus (org.gnome.Mutter.IdleMonitor, GetIdletime answering MS), so
// tests can tell which source the idle reply came from. Prints "ready" once
// it owns the name; ends when standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

const char* kIntrospection =
    "<node><interface name='org.gnome.Mutter.IdleMonitor'>"
    "<method name='GetIdletime'><arg type='t' name='idletime' direction='out'/></method>"
    "</interface></node>";

guint64 idleMs = 0;
GMainLoop* loop = nullptr;

void handle(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", idleMs));
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1) idleMs = strtoull(argv[1], nullptr, 10);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 2;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {handle, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/gnome/Mutter/IdleMonitor/Core",
                                      info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, "org.gnome.Mutter.IdleMonitor", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer) { std::printf("ready\n"); },
        [](GDBusConnection*, const char*, gpointer) { g_main_loop_quit(loop); }, nullptr, nullptr);
    g_unix_fd_add(
        0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            char buf[256];
            if (read(fd, buf, sizeof buf) <= 0) g_main_loop_quit(loop);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    g_main_loop_run(loop);
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
    return 0;
}
