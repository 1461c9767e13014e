// Bounded GDBus connections and calls.
#include "platform/session/bus.h"

#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace helper::bus {
namespace {

// Lives on connectBounded's stack and is filled in by the completion callback, so the loop must
// not be left before that callback has run. `conn` stays null when connecting failed or was
// cancelled.
struct Connect {
    GMainLoop* loop;
    GDBusConnection* conn = nullptr;
};

// A bus at a socket path that is not there cannot answer; telling so takes
// one stat instead of a connection attempt on GLib's worker threads, which
// commands would otherwise make every time they look for an absent bus.
bool socketMayExist(const std::string& address) {
    const std::string prefix = "unix:path=";
    // Only a plain socket path can be checked with a stat; every other form of address passes and
    // is left to the real connection attempt.
    if (address.rfind(prefix, 0) != 0) return true;
    // Cuts at the first comma: "unix:path=/tmp/bus,guid=12" gives "/tmp/bus". Without a comma,
    // find returns npos, the count stays huge after the subtraction, and substr stops at the end
    // of the string.
    std::string path = address.substr(prefix.size(), address.find(',') - prefix.size());
    return access(path.c_str(), F_OK) == 0;
}

// Connecting asynchronously on a private context lets us give up after the
// timeout: a synchronous connect to a bus that accepts but never answers the
// authentication would block for ever.
GDBusConnection* connectBounded(const std::string& address, bool messageBus) {
    if (!socketMayExist(address)) return nullptr;
    GMainContext* context = g_main_context_new();
    // GIO delivers an asynchronous result to the context that is thread-default when the operation
    // starts, so this push must come before the connect call, or the loop below would never see
    // the result.
    g_main_context_push_thread_default(context);
    Connect state{g_main_loop_new(context, FALSE)};
    GCancellable* cancel = g_cancellable_new();
    auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
        (messageBus ? G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION : 0));
    g_dbus_connection_new_for_address(
        address.c_str(), flags, nullptr, cancel,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<Connect*>(data);
            s->conn = g_dbus_connection_new_for_address_finish(result, nullptr);
            g_main_loop_quit(s->loop);
        },
        &state);
    GSource* timer = g_timeout_source_new(kTimeoutMs);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            // This does not stop the loop itself: cancelling makes the pending connect finish with
            // an error, and its callback then quits the loop.
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancel, nullptr);
    g_source_attach(timer, context);
    g_main_loop_run(state.loop);  // the callback always runs, also when cancelled
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancel);
    g_main_loop_unref(state.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // With exit-on-close set, GDBus would end the whole process when the bus goes away.
    if (state.conn) g_dbus_connection_set_exit_on_close(state.conn, FALSE);
    return state.conn;
}

std::string systemAddress() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); env && *env) return env;
    if (access("/run/dbus/system_bus_socket", F_OK) == 0)
        return "unix:path=/run/dbus/system_bus_socket";
    return {};
}

struct Cached {
    std::mutex mutex;
    GDBusConnection* conn = nullptr;
};

// The returned pointer is borrowed: the cache keeps the only reference, so callers must not unref
// it. The lock is held while connecting, so simultaneous callers wait and share one connection. A
// failure is not remembered, and the next call tries again. The address matters only when opening;
// a changed one does not replace a live connection.
GDBusConnection* cachedBus(Cached& cache, const std::string& address) {
    std::lock_guard lock(cache.mutex);
    if (cache.conn && g_dbus_connection_is_closed(cache.conn)) {
        g_object_unref(cache.conn);
        cache.conn = nullptr;
    }
    if (!cache.conn && !address.empty()) cache.conn = connectBounded(address, true);
    return cache.conn;
}

}  // namespace

std::string sessionAddress() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string path = std::string(runtime) + "/bus";
        if (access(path.c_str(), F_OK) == 0) return "unix:path=" + path;
    }
    return {};
}

GDBusConnection* sessionBus() {
    static Cached cache;
    return cachedBus(cache, sessionAddress());
}

GDBusConnection* systemBus() {
    static Cached cache;
    return cachedBus(cache, systemAddress());
}

GDBusConnection* connectTo(const std::string& address, bool messageBus) {
    if (address.empty()) return nullptr;
    return connectBounded(address, messageBus);
}

Variant call(GDBusConnection* conn, const char* destination, const char* path,
             const char* interface, const char* method, GVariant* parameters, int timeoutMs,
             GDBusCallFlags flags) {
    if (!conn) {
        // GDBus consumes a floating `parameters`, so this path must too, or the variant would
        // leak. Sinking and then unreffing frees a floating variant and leaves a caller's own full
        // reference as it was.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(conn, destination, path, interface, method, parameters, nullptr,
                                    flags, timeoutMs, nullptr, nullptr);
    return Variant(reply);
}

Variant property(GDBusConnection* conn, const char* destination, const char* path,
                 const char* interface, const char* name, int timeoutMs) {
    Variant reply = call(conn, destination, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), timeoutMs);
    // The type is checked first because g_variant_get requires a value that matches its format
    // string.
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return nullptr;
    GVariant* inner = nullptr;
    // "v" hands out a new reference, so the inner value outlives `reply` and the returned handle
    // owns it.
    g_variant_get(reply.get(), "(v)", &inner);
    return Variant(inner);
}

}  // namespace helper::bus
