// Focus tracking from AT-SPI events. Any client on the accessibility bus
// can broadcast focus events, as fast as it likes: they are taken on GDBus's
// own worker thread by a message filter, at constant work each, and never
// queued for the main context (which runs only between commands), so a
// flood neither grows memory nor delays the next reply.
#include "platform/atspi/focus_tracker.h"

#include <map>
#include <mutex>

#include "platform/atspi/a11y_bus.h"
#include "platform/atspi/registry_watch.h"
#include "platform/session/bus.h"

namespace helper::platform::atspi {
namespace {

// Applications whose focus is remembered at most; a client that makes up
// senders cannot grow the table past this.
constexpr std::size_t kMaxTrackedApplications = 1024;

struct Tracker {
    GDBusConnection* conn = nullptr;  // the connection subscribed on (not owned)
    unsigned generation = 0;
    guint stateChanged = 0;
    guint filter = 0;
    std::mutex mutex;                            // the filter writes from GDBus's thread
    std::map<std::string, std::string> focused;  // application bus -> object path
};

Tracker& tracker() {
    static Tracker t;
    return t;
}

// Keeps only the latest gain per application; a loss forgets it when it
// names the element last gained. (Events come twice and in pairs, lost then
// gained; repeats are harmless.)
void note(const char* sender, const char* path, bool gained) {
    Tracker& t = tracker();
    std::lock_guard lock(t.mutex);
    auto found = t.focused.find(sender);
    if (gained) {
        if (found != t.focused.end()) {
            found->second = path;
            return;
        }
        if (t.focused.size() >= kMaxTrackedApplications) t.focused.erase(t.focused.begin());
        t.focused.emplace(sender, path);
    } else if (found != t.focused.end() && found->second == path) {
        t.focused.erase(found);
    }
}

GDBusMessage* takeFocusEvents(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
        g_strcmp0(g_dbus_message_get_member(message), "StateChanged") != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), "org.a11y.atspi.Event.Object") != 0)
        return message;
    const gchar* sender = g_dbus_message_get_sender(message);
    const gchar* path = g_dbus_message_get_path(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (sender && path && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(siiv*)"))) {
        const gchar* detail = nullptr;
        gint32 gained = 0;
        g_variant_get_child(body, 0, "&s", &detail);
        g_variant_get_child(body, 1, "i", &gained);
        if (g_strcmp0(detail, "focused") == 0) note(sender, path, gained != 0);
    }
    // Every state change is consumed here: nothing else listens for them.
    g_object_unref(message);
    return nullptr;
}

// The subscription only puts the match rule on the bus; the filter above
// takes the events before they would be dispatched here.
void ignoreSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant*, gpointer) {}

void registerEvent(GDBusConnection* conn, const char* event) {
    bus::call(conn, kRegistry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
              "RegisterEvent", g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""),
              bus::kTimeoutMs, G_DBUS_CALL_FLAGS_NONE);
}

}  // namespace

void trackFocus() {
    watchRegistry();
    Tracker& t = tracker();
    GDBusConnection* conn = a11yBus();
    if (!conn) return;
    if (t.conn == conn && t.generation == a11yBusGeneration()) return;
    t.filter = g_dbus_connection_add_filter(conn, takeFocusEvents, nullptr, nullptr);
    g_main_context_push_thread_default(g_main_context_default());
    t.stateChanged = g_dbus_connection_signal_subscribe(
        conn, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused",
        G_DBUS_SIGNAL_FLAGS_NONE, ignoreSignal, nullptr, nullptr);
    g_main_context_pop_thread_default(g_main_context_default());
    {
        std::lock_guard lock(t.mutex);
        t.focused.clear();
    }
    // Applications send only the events some listener registered for.
    registerEvent(conn, "object:state-changed:focused");
    t.conn = conn;
    t.generation = a11yBusGeneration();
}

std::optional<Ref> trackedFocus(const std::string& bus) {
    Tracker& t = tracker();
    if (!t.conn) return std::nullopt;
    std::lock_guard lock(t.mutex);
    auto found = t.focused.find(bus);
    if (found == t.focused.end()) return std::nullopt;
    return Ref{bus, found->second};
}

void noteFocus(const Ref& element) {
    Tracker& t = tracker();
    if (t.conn) note(element.bus.c_str(), element.path.c_str(), true);
}

}  // namespace helper::platform::atspi
