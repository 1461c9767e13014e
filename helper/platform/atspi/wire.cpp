// Pipelined D-Bus calls over libdbus, read on the calling thread.
#include "platform/atspi/wire.h"

#include "platform/atspi/libdbus.h"

#include <map>
#include <memory>
#include <vector>

namespace helper::platform::atspi {

// An entry exists from a successful send until the reply arrives, the deadline passes or
// abandonAll() clears it. The deadline is an absolute steady-clock time, so changes to the system
// clock do not shift it.
struct Wire::Pending {
    Handler handler;
    std::chrono::steady_clock::time_point deadline;
};

struct Wire::State {
    DBusConnection* conn = nullptr;
    std::string address;
    // Serials of our own calls start high, clear of the few libdbus uses
    // itself for the connection's set-up.
    std::uint32_t nextSerial = 1u << 24;
    // Keyed by the serial we put on the call, which the answer carries back as its reply serial.
    // Replies may therefore arrive in any order.
    std::map<std::uint32_t, Pending> pending;
    std::uint64_t id = 0;
};

namespace {

// Every use but the first in connect() goes through a wire that exists, so
// the library is open by then.
const LibDbus& dbus() {
    return *libdbus();
}

// One connection per bus address (the session bus and the accessibility
// bus).
std::unique_ptr<Wire>& cachedWire(const std::string& address) {
    // Looking up a new address creates an empty slot. Map entries do not move, so connect() can
    // fill the slot through the returned reference, and a failed open leaves it empty for the next
    // attempt.
    static std::map<std::string, std::unique_ptr<Wire>> wires;
    return wires[address];
}

}  // namespace

Wire::Wire(DBusConnection* conn) : state_(new State) {
    static std::uint64_t opened = 0;
    state_->conn = conn;
    // Numbers start at 1 and are not reused, so a caller can tell a reopened connection from the
    // old one even if the new Wire lands at the same memory address.
    state_->id = ++opened;
}

std::uint64_t Wire::id() const {
    return state_->id;
}

Wire::~Wire() {
    if (state_->conn) {
        // libdbus requires a private connection to be closed before its last reference is dropped.
        // Handlers still pending are destroyed with the state without being run.
        dbus().connection_close(state_->conn);
        dbus().connection_unref(state_->conn);
    }
    delete state_;
}

Wire* Wire::connect(const std::string& address) {
    if (address.empty() || !libdbus()) return nullptr;
    std::unique_ptr<Wire>& wire = cachedWire(address);
    // Destroying the closed wire invalidates every pointer handed out for this address earlier, so
    // callers should ask connect() again rather than keep one for long.
    if (wire && !dbus().connection_get_is_connected(wire->state_->conn)) wire.reset();
    if (wire) return wire.get();
    DBusError error;
    dbus().error_init(&error);
    DBusConnection* conn = dbus().connection_open_private(address.c_str(), &error);
    dbus().error_free(&error);
    if (!conn) return nullptr;
    dbus().connection_set_exit_on_disconnect(conn, FALSE);
    wire.reset(new Wire(conn));
    wire->state_->address = address;
    // A message bus expects Hello first; its answer (our unique name) is
    // not needed, and waiting for it is bounded like any call.
    wire->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
               nullptr, 250, [](GVariant*, GError*) {});
    return wire.get();
}

// Builds the message with GDBus, turns it into bytes and lets libdbus parse those bytes into a
// message of its own. A floating `parameters` is consumed even when this returns false.
bool Wire::call(const char* destination, const char* path, const char* interface,
                const char* method, GVariant* parameters, int timeoutMs, Handler handler,
                bool autoStart) {
    GDBusMessage* message = g_dbus_message_new_method_call(destination, path, interface, method);
    if (!autoStart) g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
    if (parameters) g_dbus_message_set_body(message, parameters);  // sinks a floating body
    std::uint32_t serial = state_->nextSerial++;
    // Zero is not a valid D-Bus serial. After 4294967295 the counter wraps to 0 and restarts at
    // 16777216, still above the low range.
    if (state_->nextSerial == 0) state_->nextSerial = 1u << 24;
    g_dbus_message_set_serial(message, serial);
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    g_object_unref(message);
    if (!blob) return false;
    DBusError error;
    dbus().error_init(&error);
    DBusMessage* wireMessage = dbus().message_demarshal(reinterpret_cast<const char*>(blob),
                                                        static_cast<int>(size), &error);
    g_free(blob);
    dbus().error_free(&error);
    if (!wireMessage) return false;
    // This queues the message and does not wait for delivery, so a lost connection shows up later,
    // as a "closed" error from wait().
    bool sent = dbus().connection_send(state_->conn, wireMessage, nullptr);
    dbus().message_unref(wireMessage);
    if (!sent) return false;
    // Registering after the send cannot miss a reply, because replies are only taken off the
    // connection in wait(). A failed send leaves no entry behind.
    state_->pending[serial] = {std::move(handler), std::chrono::steady_clock::now() +
                                                       std::chrono::milliseconds(timeoutMs)};
    return true;
}

// A fresh connection's Hello counts here too until it is answered or expires.
std::size_t Wire::outstanding() const {
    return state_->pending.size();
}

void Wire::abandonAll() {
    state_->pending.clear();
}

// Makes one pass: block for input, hand out the replies that arrived, then fail the calls that are
// overdue. callAll() repeats it until its own count reaches zero.
void Wire::wait(std::chrono::steady_clock::time_point until) {
    auto now = std::chrono::steady_clock::now();
    auto soonest = until;
    // With `until` 500 ms away and deadlines 120 ms and 250 ms away, the read blocks for at most
    // 120 ms. A moment already past gives 0, a plain poll; a negative value must not get through,
    // since libdbus takes -1 as no limit.
    for (auto& [serial, call] : state_->pending) soonest = std::min(soonest, call.deadline);
    auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count();
    bool connected = dbus().connection_read_write(state_->conn,
                                                  static_cast<int>(std::max<long long>(waitMs, 0)));

    bool ran = false;
    while (DBusMessage* message = dbus().connection_pop_message(state_->conn)) {
        int type = dbus().message_get_type(message);
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
            // Replies to expired or abandoned calls find no entry and are dropped, as are signals
            // and incoming calls.
            auto found = state_->pending.find(dbus().message_get_reply_serial(message));
            if (found != state_->pending.end()) {
                Handler handler = std::move(found->second.handler);
                // The entry goes before the handler runs, so a handler may itself send calls or
                // abandon the rest without upsetting this lookup.
                state_->pending.erase(found);
                char* blob = nullptr;
                int size = 0;
                GDBusMessage* reply = nullptr;
                if (dbus().message_marshal(message, &blob, &size)) {
                    reply = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(blob),
                                                         static_cast<gsize>(size),
                                                         G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
                    dbus().free(blob);
                }
                GError* error = nullptr;
                GVariant* body = nullptr;
                if (!reply) {
                    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "bad reply");
                } else if (g_dbus_message_to_gerror(reply, &error)) {
                    // error is set
                } else {
                    body = g_dbus_message_get_body(reply);
                    // A success without a body becomes an empty tuple, so a null reply always
                    // means failure to the handler.
                    if (body)
                        g_variant_ref(body);
                    else
                        body = g_variant_ref_sink(g_variant_new("()"));
                }
                if (reply) g_object_unref(reply);
                handler(body, error);
                if (body) g_variant_unref(body);
                if (error) g_error_free(error);
                ran = true;
            }
        }
        dbus().message_unref(message);
    }

    // Calls past their time, or all of them once the connection is gone.
    now = std::chrono::steady_clock::now();
    // Overdue handlers are collected first and run afterwards, since one that sends a new call
    // would change the map during the walk.
    std::vector<Handler> expired;
    for (auto it = state_->pending.begin(); it != state_->pending.end();) {
        if (connected && it->second.deadline > now) {
            ++it;
            continue;
        }
        expired.push_back(std::move(it->second.handler));
        it = state_->pending.erase(it);
    }
    for (Handler& handler : expired) {
        GError* error = connected
                            ? g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "timed out")
                            : g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "closed");
        handler(nullptr, error);
        g_error_free(error);
        ran = true;
    }
    (void)ran;
}

}  // namespace helper::platform::atspi

namespace helper::platform::atspi {

// Requests travel together, so the batch takes about as long as its slowest answer. Its waits also
// serve other calls outstanding on this wire.
bool Wire::callAll(std::vector<Request>& requests, int timeoutMs) {
    std::size_t waiting = 0;
    for (Request& request : requests) {
        request.reply.reset();
        bool sent =
            call(request.destination, request.path, request.interface, request.method,
                 request.parameters, timeoutMs, [&request, &waiting](GVariant* reply, GError*) {
                     --waiting;
                     // wait() releases its reference once the handler returns, so the request
                     // takes its own.
                     if (reply) request.reply.reset(g_variant_ref(reply));
                 });
        request.parameters = nullptr;
        // Counting after call() is sound because handlers run only from wait(). If one of three
        // sends fails, two are awaited and the result is false.
        if (sent) ++waiting;
    }
    // Every handler ends by its reply or its own timeout, so this returns in
    // time; the handlers refer to `requests` and must all have run.
    while (waiting > 0)
        wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    // An empty batch counts as success.
    for (const Request& request : requests)
        if (!request.reply) return false;
    return true;
}

}  // namespace helper::platform::atspi
