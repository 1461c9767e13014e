// Lock state from logind, else from the screen saver service.
#include "platform/session/lock_state.h"

#include "platform/session/bus.h"

namespace helper::platform {
namespace {

std::optional<bool> booleanOf(const bus::Variant& value) {
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

// "auto" is logind's name for the caller's session, or the user's display
// session when the caller runs outside one (a user service, say).
std::optional<bool> logindLocked() {
    return booleanOf(bus::property(bus::systemBus(), "org.freedesktop.login1",
                                   "/org/freedesktop/login1/session/auto",
                                   "org.freedesktop.login1.Session", "LockedHint"));
}

std::optional<bool> screenSaverActive() {
    GDBusConnection* session = bus::sessionBus();
    if (!session) return std::nullopt;
    // Desktops export the service under either path; when nobody owns the
    // name at all, the second call is not worth its round trip.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        GError* error = nullptr;
        bus::Variant reply(g_dbus_connection_call_sync(
            session, "org.freedesktop.ScreenSaver", path, "org.freedesktop.ScreenSaver",
            "GetActive", nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            bus::kTimeoutMs, nullptr, &error));
        if (reply) {
            gboolean active = FALSE;
            g_variant_get(reply.get(), "(b)", &active);
            return active != FALSE;
        }
        bool nobodyThere = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
        if (nobodyThere) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SessionDictionary> sessionDictionary() {
    std::optional<bool> locked = logindLocked();
    if (!locked) locked = screenSaverActive();
    if (!locked) return std::nullopt;
    return SessionDictionary{{kScreenIsLockedKey, *locked}};
}

}  // namespace helper::platform
