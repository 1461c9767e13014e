// Running applications: which application a process belongs to, under the
// identity the rest of the program matches on (bundle identifier and name).
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <vector>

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
    bool classFolded = false;      // the compositor hands WM_CLASS over lower-cased
};

// The running application of `pid` as one of its windows names it, or
// nothing when no such process runs. `window` (0 when unknown) is that
// window: its own hints choose the desktop entry first (one process may
// show windows of several applications, such as a browser and its installed
// web applications), then the process's launch record. Only what belongs to
// the process (launch record, command name) is cached, per process.
std::optional<RunningApp> runningApplication(pid_t pid, xcb_window_t window = 0);

// The same for a caller that has already read the window's hints.
std::optional<RunningApp> runningApplication(pid_t pid, const WindowHints& hints);

// Every application a window could belong to, the one it is named by first:
// the process of `pid` (the X server's word where it has one) as the window
// names it; the process the window claims (`claimedPid`, when another one
// runs) likewise; each process by its own launch record; and the desktop
// entry or class the window's hints name alone. Identical identities appear
// once. A window whose identities disagree is left out of a picture when
// any of them is; empty when nothing at all is known.
std::vector<RunningApp> windowApplications(std::optional<pid_t> pid,
                                           std::optional<pid_t> claimedPid,
                                           const WindowHints& hints);

// The process that owns `window`: the pid the X server knows for its
// client, else its _NET_WM_PID when it comes from this machine; nothing
// when neither is known or the window is gone.
std::optional<pid_t> windowOwnerPid(xcb_window_t window);

}  // namespace helper::platform
