// The desktop's window system as the commands see it: what can be captured,
// one picture, the on-screen windows, the front application, idle time and
// whether the screen may be read. Each desktop family (plain X11, KWin,
// GNOME Shell, wlroots compositors) answers through a backend of its own in
// its own folder; the rules that decide what to capture and what to leave
// out stay in the core and are the same for all of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "capture/shot.h"
#include "capture/shot_plan.h"
#include "platform/apps.h"
#include "platform/window_list.h"

namespace helper::desktop {

// What a listing holds besides the displays.
struct Listing {
    bool windows = false;  // the on-screen client windows
    bool owners = false;   // and the applications that own them
    // The listing serves display pictures (modes "all" and main): a backend
    // that can never take one refuses here already, with its cause.
    bool forDisplayPictures = false;
};

// One desktop family's window system: a table of functions.
struct Backend {
    const char* name;  // "x11", "kwin", "gnome", "wlroots", "refusing"
    // Displays and, as `listing` asks, on-screen client windows front to
    // back with their applications; a readable cause when it cannot.
    std::variant<capture::Content, std::string> (*shareableContent)(const Listing&);
    // One picture of a display (leaving out every window whose application
    // `excluded` accepts; none when it is empty) or of one window, at the
    // target's configured size; a readable cause when it cannot. Never a
    // partial, black or stale picture: when the pixels cannot be had whole
    // and without the excluded windows, the cause says why.
    std::variant<capture::Picture, std::string> (*capture)(const capture::Target&,
                                                           const capture::Excluded&);
    // The on-screen windows front to back, one record at a time, until
    // `visit` returns false. False when the windows cannot be listed.
    bool (*visitOnScreenWindows)(const std::function<bool(const platform::WindowRecord&)>&);
    // The application that receives keyboard input, or nothing.
    std::optional<platform::RunningApp> (*frontmostApplication)();
    // Seconds since the last user input; nothing when this backend has no
    // idle source of its own (the session's coarser sources answer then).
    std::optional<double> (*idleSeconds)();
    // Why the screen may not be read (perm/reqscreen "screen"); nothing
    // when it may.
    std::optional<std::string> (*screenUnreadable)();
    // True when the window list and the front application above cover every
    // window of the desktop. False when they reach only the XWayland
    // clients, so the front window of a Wayland session is taken from the
    // session's accessibility focus instead.
    bool wholeDesktop;
};

// The backend of this session, chosen on first use from what answers (the
// X server's identity, the compositors' buses and sockets). `reselect()`
// forgets the choice (a backend calls it when its compositor or bus peer
// vanished) so that the next call probes again.
const Backend& current();
void reselect();

// The backends the selector picks from. Each backend folder defines its
// backend and a cheap probe of whether its compositor answers on this
// session's display and buses (a probe may take a few milliseconds; it runs
// once per selection, not per command).
const Backend& x11Backend();       // platform/x11/backend.cpp
const Backend& refusingBackend();  // desktop/refusing.cpp
const Backend& kwinBackend();      // platform/kwin/
bool kwinAnswers();
const Backend& gnomeBackend();  // platform/gnome/
bool gnomeAnswers();
const Backend& wlrootsBackend();  // platform/wlroots/
bool wlrootsAnswers();

}  // namespace helper::desktop
