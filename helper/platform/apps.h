// Running applications: which application a process belongs to, under the
// identity the rest of the program matches on (bundle identifier and name).
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>

namespace helper::platform {

struct RunningApp {
    pid_t pid = 0;
    // The desktop-entry id (the .desktop file name without ".desktop").
    std::optional<std::string> bundleId;
    // The desktop entry's Name in the user's locale, else the WM_CLASS
    // class, else the process's command name.
    std::optional<std::string> localizedName;
};

// What one of an application's windows says about it; each part empty when
// the window does not say.
struct WindowHints {
    std::string gtkApplicationId;  // _GTK_APPLICATION_ID
    std::string wmInstance;        // WM_CLASS, first part
    std::string wmClass;           // WM_CLASS, second part
};

// The running application of `pid`, or nothing when no such process runs.
// `window` (0 when unknown) is one of its windows, whose properties help to
// find its desktop entry. Results are cached per process.
std::optional<RunningApp> runningApplication(pid_t pid, xcb_window_t window = 0);

// The same for a caller that has already read the window's hints.
std::optional<RunningApp> runningApplication(pid_t pid, const WindowHints& hints);

// The process that owns `window`: its _NET_WM_PID when it comes from this
// machine, else the pid the X server knows for its client; nothing when
// neither is known or the window is gone.
std::optional<pid_t> windowOwnerPid(xcb_window_t window);

}  // namespace helper::platform
