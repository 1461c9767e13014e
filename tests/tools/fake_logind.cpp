// fake_logind ADDRESS SECONDS TYPE: stands in for logind's view of this
// process's session on the bus at ADDRESS (a private bus playing the system
// bus): /org/freedesktop/login1/session/auto idle for SECONDS (0: active)
// with session Type TYPE. Prints "ready" once it owns the name; ends when
// standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
GMainLoop* loop = nullptr;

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
    setvbuf(stdout, nullptr, _IOLBF, 0);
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
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, property, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/login1/session/auto",
                                      info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE,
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
