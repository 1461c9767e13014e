// Which kind of desktop session the program runs in. On a Wayland desktop
// an X client reaches only the XWayland server, which knows nothing of the
// native Wayland windows: its root window shows them black or not at all,
// its active window misses them and its idle count misses input sent to
// them. Everything that would read the whole screen, the real focus or the
// real idle time from X asks here first.
#pragma once

#include <optional>
#include <string>

namespace helper::platform {

// What the X display named by DISPLAY turned out to be.
enum class XServer {
    None,      // no X server answers
    Native,    // a full X server (Xorg, Xvfb, ...): its root is the screen
    XWayland,  // the X server of a Wayland compositor
};

// The facts the decision rests on, each read from its own source.
struct SessionSignals {
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string xdgSessionType;  // XDG_SESSION_TYPE
    std::string logindType;      // logind's Type of this process's session
    std::string display;         // DISPLAY
    XServer xServer = XServer::None;
};

enum class SessionKind {
    X11,           // the X display is the whole screen
    WaylandXOnly,  // Wayland desktop; X reaches only its XWayland clients
    WaylandNoX,    // Wayland desktop and no X server at all
    None,          // neither a Wayland session nor an X server
};

// The session the signals describe. The X server's own identity decides
// when one answers: a full X server is the screen even when it was started
// from inside a Wayland session (a nested or virtual X desktop), and an
// XWayland server only ever exists under a Wayland compositor.
SessionKind classifySession(const SessionSignals& signals);

// True when the session is a Wayland desktop, with or without XWayland.
bool isWayland(SessionKind kind);

// A readable sentence saying why the whole screen cannot be read in a
// Wayland session, naming the evidence; empty for the other kinds.
std::string waylandScreenCause(const SessionSignals& signals);

// The signals of this process, read afresh: the environment, logind (only
// when the environment says nothing) and the X server. Cheap enough to call
// per command: the X server's identity is kept per connection and logind's
// answer for the life of the process.
SessionSignals currentSignals();

// classifySession(currentSignals()).
SessionKind currentSession();

// Why the whole screen cannot be read in this session (the cause text), or
// nothing when it can be, as far as the session goes.
std::optional<std::string> wholeScreenUnreadable();

}  // namespace helper::platform
