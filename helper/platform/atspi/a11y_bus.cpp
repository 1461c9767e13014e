// Accessibility bus connection and the session's accessibility switch.
#include "platform/atspi/a11y_bus.h"

#include <string>
#include <vector>

#include "platform/atspi/wire.h"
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

unsigned a11yBusGeneration() {
    return cached().generation;
}

void enableAccessibility() {
    bus::call(bus::sessionBus(), kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Set",
              g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)));
}

}  // namespace helper::platform::atspi

namespace helper::platform::atspi {
namespace {

std::string& lastAddress() {
    static std::string address;
    return address;
}

}  // namespace

std::string trustedA11yAddress() {
    Wire* session = Wire::connect(bus::sessionAddress());
    if (!session) return {};
    std::vector<Wire::Request> status;
    status.push_back({kBusName, kBusPath, "org.a11y.Bus", "GetAddress"});
    status.push_back({kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled")});
    if (!session->callAll(status, bus::kTimeoutMs)) return {};
    GVariant* address = status[0].reply.get();
    GVariant* enabled = status[1].reply.get();
    if (!g_variant_is_of_type(address, G_VARIANT_TYPE("(s)")) ||
        !g_variant_is_of_type(enabled, G_VARIANT_TYPE("(v)")))
        return {};
    bus::Variant flag(g_variant_get_child_value(enabled, 0));
    bus::Variant value(g_variant_get_variant(flag.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) ||
        !g_variant_get_boolean(value.get()))
        return {};
    const gchar* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    std::string found = text ? text : "";
    Wire* a11y = Wire::connect(found);
    if (!a11y) return {};
    std::vector<Wire::Request> registry;
    // The registry may be started by the bus on first use, as clients of the
    // accessibility bus expect.
    registry.push_back({kRegistry, kRootPath, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), true});
    if (!a11y->callAll(registry, bus::kTimeoutMs)) return {};
    lastAddress() = found;
    return found;
}

std::string lastTrustedA11yAddress() {
    if (!lastAddress().empty()) return lastAddress();
    return a11yBusAddress();
}

}  // namespace helper::platform::atspi
