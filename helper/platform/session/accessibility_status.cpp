// Accessibility trust on AT-SPI: the session bus answers, it knows the
// accessibility bus, that bus's registry answers, and accessibility is
// switched on. And the request that switches it on.
#include <chrono>
#include <thread>

#include "platform/atspi/a11y_bus.h"
#include "platform/session/bus.h"
#include "platform/status.h"

namespace helper::platform {

bool accessibilityTrusted() {
    return !atspi::trustedA11yAddress().empty();
}

namespace {

// Starting the accessibility bus on demand and then its registry takes a
// few hundred milliseconds on a loaded machine; the request is made once,
// at the user's word, so it may wait that long where other calls may not.
constexpr int kStartTimeoutMs = 2000;
constexpr auto kSettleTime = std::chrono::milliseconds(2000);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

}  // namespace

bool requestAccessibility() {
    GDBusConnection* session = bus::sessionBus();
    if (!session) return false;
    // Unlike every other call, this one may start the accessibility bus:
    // that is what was asked for. The bus launcher keeps the desktop's
    // toolkit-accessibility setting in step with the switch.
    bus::Variant set = bus::call(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        kStartTimeoutMs, G_DBUS_CALL_FLAGS_NONE);
    if (!set) return accessibilityTrusted();
    // The registry starts on the accessibility bus when first asked; until
    // it runs, nothing is readable.
    std::string address = atspi::a11yBusAddress();
    if (address.empty()) return false;
    if (GDBusConnection* a11y = bus::connectTo(address)) {
        bus::call(a11y, atspi::kRegistry, atspi::kRootPath, "org.freedesktop.DBus.Properties",
                  "Get", g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"),
                  kStartTimeoutMs, G_DBUS_CALL_FLAGS_NONE);
        g_dbus_connection_close_sync(a11y, nullptr, nullptr);
        g_object_unref(a11y);
    }
    auto deadline = std::chrono::steady_clock::now() + kSettleTime;
    while (!accessibilityTrusted()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace helper::platform
