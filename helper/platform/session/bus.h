// D-Bus access through GDBus with every call bounded in time, so a hung or
// missing bus never hangs a command.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace helper::bus {

// Calls and connects never wait longer than this.
constexpr int kTimeoutMs = 250;

// Owning handle for a GVariant (nullptr when a call failed).
struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The session and system bus connections, opened on demand and reopened
// after they closed; nullptr when the bus cannot be reached. The session bus
// is never autolaunched: without an address there is no session bus.
GDBusConnection* sessionBus();
GDBusConnection* systemBus();

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the bus socket
// in XDG_RUNTIME_DIR when it is there; empty without either.
std::string sessionAddress();

// A private connection to a bus at `address` (not a well-known bus), or
// nullptr. The caller owns the reference.
GDBusConnection* connectTo(const std::string& address, bool messageBus = true);

// A synchronous method call; the reply tuple, or nullptr on any error.
Variant call(GDBusConnection* conn, const char* destination, const char* path,
             const char* interface, const char* method, GVariant* parameters = nullptr,
             int timeoutMs = kTimeoutMs, GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START);

// One property through org.freedesktop.DBus.Properties.Get, unboxed from its
// variant; nullptr on any error.
Variant property(GDBusConnection* conn, const char* destination, const char* path,
                 const char* interface, const char* name, int timeoutMs = kTimeoutMs);

}  // namespace helper::bus
