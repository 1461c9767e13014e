// Idle time: the X server's count when there is one, else logind's idle hint.
#include <ctime>

#include "platform/session/bus.h"
#include "platform/status.h"
#include "platform/x11/idle.h"

namespace helper::platform {
namespace {

// logind only knows whether the session is idle and since when; an active
// session counts as 0 seconds idle.
std::optional<double> logindIdle() {
    GDBusConnection* system = bus::systemBus();
    if (!system) return std::nullopt;
    const char* dest = "org.freedesktop.login1";
    const char* path = "/org/freedesktop/login1";
    const char* iface = "org.freedesktop.login1.Manager";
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

}  // namespace

double secondsSinceLastInput() {
    if (auto seconds = x11::secondsSinceInput()) return *seconds;
    if (auto seconds = logindIdle()) return *seconds;
    return 0.0;
}

}  // namespace helper::platform
