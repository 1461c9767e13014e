// The registry announces every application it adds or removes with a
// ChildrenChanged signal on its root; a registry that ends or starts shows
// in NameOwnerChanged. Both are counted by a message filter on GDBus's own
// thread as they arrive, so they are never queued for the main context
// (which runs only between commands), however many a client provokes.
#include "platform/atspi/registry_watch.h"

#include <gio/gio.h>

#include <atomic>

#include "platform/atspi/a11y_bus.h"
#include "platform/session/bus.h"

namespace helper::platform::atspi {
namespace {

struct Watch {
    GDBusConnection* conn = nullptr;  // the connection subscribed on (not owned)
    unsigned generation = 0;
    std::atomic<std::uint64_t> changes{0};
};

Watch& watch() {
    static Watch w;
    return w;
}

GDBusMessage* countChanges(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
        return message;
    const gchar* member = g_dbus_message_get_member(message);
    const gchar* interface = g_dbus_message_get_interface(message);
    if (g_strcmp0(member, "ChildrenChanged") == 0 &&
        g_strcmp0(interface, "org.a11y.atspi.Event.Object") == 0) {
        if (g_strcmp0(g_dbus_message_get_path(message), kRootPath) == 0) ++watch().changes;
        // Nothing else listens for them.
        g_object_unref(message);
        return nullptr;
    }
    if (g_strcmp0(member, "NameOwnerChanged") == 0 &&
        g_strcmp0(interface, "org.freedesktop.DBus") == 0 &&
        g_strcmp0(g_dbus_message_get_sender(message), "org.freedesktop.DBus") == 0) {
        GVariant* body = g_dbus_message_get_body(message);
        const gchar* name = nullptr;
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
            g_variant_get_child(body, 0, "&s", &name);
            if (g_strcmp0(name, kRegistry) == 0) ++watch().changes;
        }
    }
    return message;
}

// The subscriptions only put the match rules on the bus; the filter above
// counts what they bring.
void ignoreSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant*, gpointer) {}

}  // namespace

void watchRegistry() {
    Watch& w = watch();
    GDBusConnection* conn = a11yBus();
    if (!conn) return;
    if (w.conn == conn && w.generation == a11yBusGeneration()) return;
    g_dbus_connection_add_filter(conn, countChanges, nullptr, nullptr);
    g_main_context_push_thread_default(g_main_context_default());
    g_dbus_connection_signal_subscribe(conn, kRegistry, "org.a11y.atspi.Event.Object",
                                       "ChildrenChanged", kRootPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, ignoreSignal, nullptr, nullptr);
    g_dbus_connection_signal_subscribe(conn, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", kRegistry,
                                       G_DBUS_SIGNAL_FLAGS_NONE, ignoreSignal, nullptr, nullptr);
    g_main_context_pop_thread_default(g_main_context_default());
    // Whatever the list was before the subscriptions, it is read anew.
    ++w.changes;
    w.conn = conn;
    w.generation = a11yBusGeneration();
}

std::optional<RegistryView> registryView() {
    Watch& w = watch();
    GDBusConnection* conn = a11yBus();
    if (!conn || w.conn != conn || w.generation != a11yBusGeneration()) return std::nullopt;
    // Sent after the subscriptions on the same connection, so the bus has
    // taken them before it answers; and every announcement it sent before
    // the answer has passed the filter by the time the answer is handed over.
    bus::Variant reply = bus::call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ListNames");
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(as)"))) return std::nullopt;
    RegistryView view;
    view.changes = w.changes.load();
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) view.names.insert(name);
    g_variant_iter_free(names);
    return view;
}

}  // namespace helper::platform::atspi
