// Calendar access status: granted when the session's calendar source
// registry answers on the session bus (it is started on demand, as for a
// calendar request), denied otherwise: no session bus, or no service.
#include "platform/session/bus.h"
#include "platform/status.h"

namespace helper::platform {

Authorization calendarAuthorization() {
    GDBusConnection* session = bus::sessionBus();
    if (!session) return kDenied;
    constexpr const char* kRegistry = "org.gnome.evolution.dataserver.Sources5";
    // Only a registry that has to be started takes long (a few hundred
    // milliseconds when cold); one already running answers at once, and a
    // bus or registry that is stopped must not hold perm for the start-up
    // wait.
    bus::Variant owned =
        bus::call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "NameHasOwner", g_variant_new("(s)", kRegistry));
    if (!owned || !g_variant_is_of_type(owned.get(), G_VARIANT_TYPE("(b)"))) return kDenied;
    gboolean running = FALSE;
    g_variant_get(owned.get(), "(b)", &running);
    constexpr int kStartTimeoutMs = 3000;
    bus::Variant pong =
        bus::call(session, kRegistry, "/org/gnome/evolution/dataserver/SourceManager",
                  "org.freedesktop.DBus.Peer", "Ping", nullptr,
                  running ? bus::kTimeoutMs : kStartTimeoutMs, G_DBUS_CALL_FLAGS_NONE);
    return pong ? kAuthorized : kDenied;
}

}  // namespace helper::platform
