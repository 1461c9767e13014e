// Focus tracking from AT-SPI events.
#include "platform/atspi/focus_tracker.h"

#include <map>

#include "platform/atspi/a11y_bus.h"
#include "platform/session/bus.h"

namespace helper::platform::atspi {
namespace {

struct Tracker {
    GDBusConnection* conn = nullptr;  // the connection subscribed on (not owned)
    unsigned generation = 0;
    guint stateChanged = 0;
    std::map<std::string, std::string> focused;  // application bus -> object path
};

Tracker& tracker() {
    static Tracker t;
    return t;
}

void onStateChanged(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                    const gchar*, GVariant* parameters, gpointer) {
    if (!sender || !path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiv*)"))) return;
    const gchar* detail = nullptr;
    gint32 gained = 0;
    g_variant_get_child(parameters, 0, "&s", &detail);
    g_variant_get_child(parameters, 1, "i", &gained);
    if (g_strcmp0(detail, "focused") != 0) return;
    auto& focused = tracker().focused;
    // Events come twice and in pairs (lost, then gained); keeping only the
    // latest gain per application makes repeats harmless.
    if (gained) {
        focused[sender] = path;
    } else if (auto found = focused.find(sender); found != focused.end() && found->second == path) {
        focused.erase(found);
    }
}

void registerEvent(GDBusConnection* conn, const char* event) {
    bus::call(conn, kRegistry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
              "RegisterEvent", g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""),
              bus::kTimeoutMs, G_DBUS_CALL_FLAGS_NONE);
}

}  // namespace

void trackFocus() {
    Tracker& t = tracker();
    GDBusConnection* conn = a11yBus();
    if (!conn) return;
    if (t.conn == conn && t.generation == a11yBusGeneration()) return;
    // Subscribe from the default main context, so events are dispatched
    // when the co-process loop turns it.
    g_main_context_push_thread_default(g_main_context_default());
    t.stateChanged = g_dbus_connection_signal_subscribe(
        conn, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused",
        G_DBUS_SIGNAL_FLAGS_NONE, onStateChanged, nullptr, nullptr);
    g_main_context_pop_thread_default(g_main_context_default());
    // Applications send only the events some listener registered for.
    registerEvent(conn, "object:state-changed:focused");
    t.conn = conn;
    t.generation = a11yBusGeneration();
    t.focused.clear();
}

std::optional<Ref> trackedFocus(const std::string& bus) {
    Tracker& t = tracker();
    if (!t.conn) return std::nullopt;
    auto found = t.focused.find(bus);
    if (found == t.focused.end()) return std::nullopt;
    return Ref{bus, found->second};
}

}  // namespace helper::platform::atspi

namespace helper::platform::atspi {

void noteFocus(const Ref& element) {
    Tracker& t = tracker();
    if (t.conn) t.focused[element.bus] = element.path;
}

}  // namespace helper::platform::atspi
