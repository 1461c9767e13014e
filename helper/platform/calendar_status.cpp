// Calendar access status: granted when the session's calendar source
// registry answers on the session bus (it is started on demand, as for a
// calendar request), denied otherwise: no session bus, or no service.
#include "platform/session/bus.h"
#include "platform/status.h"

namespace helper::platform {

Authorization calendarAuthorization() {
    GDBusConnection* session = bus::sessionBus();
    if (!session) return kDenied;
    // Starting the registry takes a few hundred milliseconds when cold.
    constexpr int kStartTimeoutMs = 3000;
    bus::Variant pong =
        bus::call(session, "org.gnome.evolution.dataserver.Sources5",
                  "/org/gnome/evolution/dataserver/SourceManager", "org.freedesktop.DBus.Peer",
                  "Ping", nullptr, kStartTimeoutMs, G_DBUS_CALL_FLAGS_NONE);
    return pong ? kAuthorized : kDenied;
}

}  // namespace helper::platform
