// Reading the session signals: environment, logind and the X server itself.
#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/session/bus.h"
#include "platform/session/wayland.h"
#include "platform/x11/connection.h"

namespace helper::platform {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool hasExtension(xcb_connection_t* conn, const char* name) {
    x11::Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        conn, xcb_query_extension(conn, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply && reply->present;
}

// XWayland names its RandR outputs XWAYLAND0, XWAYLAND1, ... in every
// version; newer ones (23.1 on) also announce an XWAYLAND extension.
bool randrSaysXWayland(xcb_connection_t* conn, xcb_window_t root) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn, &xcb_randr_id);
    if (!randr || !randr->present) return false;
    x11::Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            conn, xcb_randr_get_screen_resources_current(conn, root), nullptr));
    if (!resources) return false;
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        x11::Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            conn, xcb_randr_get_output_info(conn, outputs[i], resources->config_timestamp),
            nullptr));
        if (!info) continue;
        std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                         static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get())));
        if (name.rfind("XWAYLAND", 0) == 0) return true;
    }
    return false;
}

// The server's identity cannot change while one connection lasts, so it is
// asked once per connection.
XServer xServer() {
    static std::mutex mutex;
    static std::uint64_t knownGeneration = 0;
    static XServer known = XServer::None;
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!conn || !screen) return XServer::None;
    std::uint64_t generation = x11::generation();
    std::lock_guard lock(mutex);
    if (generation != knownGeneration) {
        known = hasExtension(conn, "XWAYLAND") || randrSaysXWayland(conn, screen->root)
                    ? XServer::XWayland
                    : XServer::Native;
        knownGeneration = generation;
    }
    return known;
}

// The Type of the session this process belongs to ("auto" is the caller's
// own session, else the user's graphical one). A session never changes its
// type, so one answer serves the process's life; no system bus gives "".
std::string logindType() {
    static std::once_flag once;
    static std::string type;
    std::call_once(once, [] {
        bus::Variant value = bus::property(bus::systemBus(), "org.freedesktop.login1",
                                           "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", "Type");
        if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))
            type = g_variant_get_string(value.get(), nullptr);
    });
    return type;
}

}  // namespace

SessionSignals currentSignals() {
    SessionSignals s;
    s.waylandDisplay = env("WAYLAND_DISPLAY");
    s.xdgSessionType = env("XDG_SESSION_TYPE");
    s.display = env("DISPLAY");
    s.xServer = xServer();
    // logind can only change the decision when no X server answers and the
    // environment is silent; it is not asked otherwise.
    if (s.xServer == XServer::None && s.waylandDisplay.empty() && s.xdgSessionType != "wayland")
        s.logindType = logindType();
    return s;
}

SessionKind currentSession() {
    return classifySession(currentSignals());
}

std::optional<std::string> wholeScreenUnreadable() {
    std::string cause = waylandScreenCause(currentSignals());
    if (cause.empty()) return std::nullopt;
    return cause;
}

}  // namespace helper::platform
