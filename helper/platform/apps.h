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

// The running application of `pid`, or nothing when no such process runs.
// `window` (0 when unknown) is one of its windows, whose properties help to
// find its desktop entry. Results are cached per process.
std::optional<RunningApp> runningApplication(pid_t pid, xcb_window_t window = 0);

}  // namespace helper::platform
