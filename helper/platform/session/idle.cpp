// Idle time. On an X desktop the X server's count; on a Wayland desktop the
// compositor's own count or logind's idle hint, never XWayland's, which sees
// only the input sent to X11 windows.
#include <ctime>

#include "platform/session/bus.h"
#include "platform/session/wayland.h"
#include "platform/status.h"
#include "platform/x11/idle.h"

namespace helper::platform {
namespace {

// logind only knows whether a session is idle and since when; an active
// session counts as 0 seconds idle. `path` and `iface` name either this
// process's session or the manager (every session of the seat together).
std::optional<double> logindIdle(const char* path, const char* iface) {
    GDBusConnection* system = bus::systemBus();
    if (!system) return std::nullopt;
    const char* dest = "org.freedesktop.login1";
    bus::Variant hint = bus::property(system, dest, path, iface, "IdleHint");
    bus::Variant since = bus::property(system, dest, path, iface, "IdleSinceHint");
    if (!hint || !since || !g_variant_is_of_type(hint.get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_is_of_type(since.get(), G_VARIANT_TYPE_UINT64))
        return std::nullopt;
    if (!g_variant_get_boolean(hint.get())) return 0.0;
    double sinceUs = static_cast<double>(g_variant_get_uint64(since.get()));
    double nowUs = static_cast<double>(g_get_real_time());
    return nowUs > sinceUs ? (nowUs - sinceUs) / 1e6 : 0.0;
}

std::optional<double> logindManagerIdle() {
    return logindIdle("/org/freedesktop/login1", "org.freedesktop.login1.Manager");
}

std::optional<double> logindSessionIdle() {
    return logindIdle("/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session");
}

// GNOME's compositor counts the milliseconds since the last input of any
// kind, native and XWayland alike.
std::optional<double> mutterIdle() {
    bus::Variant reply = bus::call(bus::sessionBus(), "org.gnome.Mutter.IdleMonitor",
                                   "/org/gnome/Mutter/IdleMonitor/Core",
                                   "org.gnome.Mutter.IdleMonitor", "GetIdletime");
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(t)"))) return std::nullopt;
    guint64 ms = 0;
    g_variant_get(reply.get(), "(t)", &ms);
    return static_cast<double>(ms) / 1000.0;
}

}  // namespace

double secondsSinceLastInput() {
    if (isWayland(currentSession())) {
        if (auto seconds = mutterIdle()) return *seconds;
        if (auto seconds = logindSessionIdle()) return *seconds;
        if (auto seconds = logindManagerIdle()) return *seconds;
        return 0.0;
    }
    if (auto seconds = x11::secondsSinceInput()) return *seconds;
    if (auto seconds = logindManagerIdle()) return *seconds;
    return 0.0;
}

}  // namespace helper::platform
