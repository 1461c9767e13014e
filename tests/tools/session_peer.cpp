// session_peer: stands in for the session services that report a locked
// screen, on a private bus given by address:
//   session_peer ADDRESS logind|screensaver locked|unlocked [--hang]
// "logind" serves org.freedesktop.login1 with the session object "auto" and
// its LockedHint property; "screensaver" serves org.freedesktop.ScreenSaver
// with GetActive. It prints "ready" once it owns the name, then obeys
// "lock" / "unlock" lines on standard input (answering "ok") until that
// closes. With --hang it stops itself once ready and never answers.
#include <gio/gio.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

bool locked = false;

const char* kLogindXml =
    "<node><interface name='org.freedesktop.login1.Session'>"
    "<property name='LockedHint' type='b' access='read'/></interface></node>";
const char* kScreenSaverXml =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='GetActive'><arg name='active' type='b' direction='out'/></method>"
    "</interface></node>";

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GError**, gpointer) {
    return g_variant_new_boolean(locked);
}

void callMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", locked));
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer loop) {
    gchar* line = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    std::string command(line, length);
    g_free(line);
    if (command.rfind("lock", 0) == 0) locked = true;
    if (command.rfind("unlock", 0) == 0) locked = false;
    printf("ok\n");
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 4) return 2;
    std::string kind = argv[2];
    locked = std::string(argv[3]) == "locked";
    bool hang = argc > 4 && std::string(argv[4]) == "--hang";
    bool logind = kind == "logind";

    GError* error = nullptr;
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        argv[1],
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!conn) return 3;
    GDBusNodeInfo* node =
        g_dbus_node_info_new_for_xml(logind ? kLogindXml : kScreenSaverXml, nullptr);
    static const GDBusInterfaceVTable vtable = {callMethod, getProperty, nullptr, {}};
    const char* path =
        logind ? "/org/freedesktop/login1/session/auto" : "/org/freedesktop/ScreenSaver";
    if (!g_dbus_connection_register_object(conn, path, node->interfaces[0], &vtable, nullptr,
                                           nullptr, &error))
        return 4;
    const char* name = logind ? "org.freedesktop.login1" : "org.freedesktop.ScreenSaver";
    GVariant* owned = g_dbus_connection_call_sync(
        conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!owned) return 5;
    g_variant_unref(owned);
    printf("ready\n");
    if (hang) raise(SIGSTOP);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, loop);
    g_main_loop_run(loop);
    return 0;
}
