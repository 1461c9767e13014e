// Accessibility bus connection and the session's accessibility switch.
#include "platform/atspi/a11y_bus.h"

#include <string>

#include "platform/session/bus.h"

namespace helper::platform::atspi {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";

}  // namespace

std::string a11yBusAddress() {
    bus::Variant reply =
        bus::call(bus::sessionBus(), kBusName, kBusPath, "org.a11y.Bus", "GetAddress");
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(s)"))) return {};
    const gchar* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    return address ? address : "";
}

namespace {

struct Cached {
    GDBusConnection* conn = nullptr;
    std::string address;
    unsigned generation = 0;
};

Cached& cached() {
    static Cached cache;
    return cache;
}

}  // namespace

GDBusConnection* a11yBus() {
    Cached& cache = cached();
    if (cache.conn && !g_dbus_connection_is_closed(cache.conn)) return cache.conn;
    std::string address = a11yBusAddress();
    if (cache.conn) {
        g_object_unref(cache.conn);
        cache.conn = nullptr;
    }
    if (address.empty()) return nullptr;
    cache.conn = bus::connectTo(address);
    cache.address = address;
    if (cache.conn) ++cache.generation;
    return cache.conn;
}

bool a11yBusAnswers() {
    std::string address = a11yBusAddress();
    if (address.empty()) return false;
    Cached& cache = cached();
    if (cache.conn && cache.address != address) {
        // The bus was restarted elsewhere: the old connection leads nowhere.
        g_object_unref(cache.conn);
        cache.conn = nullptr;
    }
    return a11yBus() != nullptr;
}

unsigned a11yBusGeneration() {
    return cached().generation;
}

bool accessibilityEnabled() {
    bus::Variant enabled =
        bus::property(bus::sessionBus(), kBusName, kBusPath, "org.a11y.Status", "IsEnabled");
    return enabled && g_variant_is_of_type(enabled.get(), G_VARIANT_TYPE_BOOLEAN) &&
           g_variant_get_boolean(enabled.get());
}

void enableAccessibility() {
    bus::call(bus::sessionBus(), kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Set",
              g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)));
}

bool registryAnswers() {
    // The registry may be started by the bus on first use, as clients of the
    // accessibility bus expect.
    bus::Variant reply =
        bus::call(a11yBus(), kRegistry, kRootPath, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), bus::kTimeoutMs,
                  G_DBUS_CALL_FLAGS_NONE);
    return reply != nullptr;
}

}  // namespace helper::platform::atspi
