// The session decision and its readable cause, from plain signals.
#include "platform/session/wayland.h"

#include <vector>

namespace helper::platform {
namespace {

// One signal is enough, and the two session types must match "wayland" exactly. evidence() repeats
// these three tests, so a signal added here belongs there too.
bool waylandSignalled(const SessionSignals& s) {
    return !s.waylandDisplay.empty() || s.xdgSessionType == "wayland" || s.logindType == "wayland";
}

// "WAYLAND_DISPLAY=wayland-0, XDG_SESSION_TYPE=wayland": the signals that
// say Wayland, for the cause text.
std::string evidence(const SessionSignals& s) {
    std::vector<std::string> parts;
    if (!s.waylandDisplay.empty()) parts.push_back("WAYLAND_DISPLAY=" + s.waylandDisplay);
    if (s.xdgSessionType == "wayland") parts.push_back("XDG_SESSION_TYPE=wayland");
    if (s.logindType == "wayland") parts.push_back("logind session type wayland");
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : ", ") + p;
    return joined;
}

}  // namespace

// An answering X server outranks the other signals: Native with WAYLAND_DISPLAY=wayland-0 still
// gives X11. They count only for XServer::None, where that same variable gives WaylandNoX.
SessionKind classifySession(const SessionSignals& signals) {
    switch (signals.xServer) {
        case XServer::Native:
            return SessionKind::X11;
        case XServer::XWayland:
            return SessionKind::WaylandXOnly;
        case XServer::None:
            break;
    }
    return waylandSignalled(signals) ? SessionKind::WaylandNoX : SessionKind::None;
}

bool isWayland(SessionKind kind) {
    return kind == SessionKind::WaylandXOnly || kind == SessionKind::WaylandNoX;
}

std::string waylandScreenCause(const SessionSignals& signals) {
    SessionKind kind = classifySession(signals);
    if (!isWayland(kind)) return {};
    std::string why = evidence(signals);
    // `why` can be empty only for WaylandXOnly, when XWayland answered but no other signal says
    // Wayland; WaylandNoX needs at least one signal. The parentheses are then left out.
    std::string session =
        why.empty() ? "the session is Wayland" : "the session is Wayland (" + why + ")";
    if (kind == SessionKind::WaylandNoX)
        return session +
               " and no X server answers; screen capture through the compositor is not "
               "available";
    // DISPLAY=:0 gives "the X display :0"; an empty value leaves the bare noun, so the sentence
    // still reads well.
    std::string display =
        signals.display.empty() ? "the X display" : "the X display " + signals.display;
    return session + ": " + display +
           " is XWayland, which shows only X11 applications and leaves native Wayland windows "
           "black or out, so the whole screen cannot be read";
}

}  // namespace helper::platform
