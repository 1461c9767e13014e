// The common part of the stand-in bus services: one object with one
// interface, served under a well-known name. Prints "ready" once the name is
// owned; returns when standard input closes or the name is lost.
#pragma once

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>

inline int serveOnBus(GDBusConnection* bus, const char* name, const char* path,
                      const char* introspection, const GDBusInterfaceVTable* vtable) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    g_dbus_connection_register_object(bus, path, info->interfaces[0], vtable, nullptr, nullptr,
                                      nullptr);
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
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
