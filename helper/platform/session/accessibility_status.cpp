// Accessibility trust on AT-SPI: the accessibility bus is announced on the
// session bus and accessibility is switched on.
#include "platform/session/bus.h"
#include "platform/status.h"

namespace helper::platform {

bool accessibilityTrusted() {
    GDBusConnection* session = bus::sessionBus();
    if (!session) return false;
    bus::Variant address =
        bus::call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    if (!address || !g_variant_is_of_type(address.get(), G_VARIANT_TYPE("(s)"))) return false;
    bus::Variant enabled =
        bus::property(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled");
    return enabled && g_variant_is_of_type(enabled.get(), G_VARIANT_TYPE_BOOLEAN) &&
           g_variant_get_boolean(enabled.get());
}

}  // namespace helper::platform
