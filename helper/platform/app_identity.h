// The rules that name a running application: which desktop entry it comes
// from, and what to call it. Pure functions over what the system reported,
// so the order of the clues can be tested without a desktop.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/apps.h"

namespace helper::platform {

// One desktop entry as the application identity needs it.
struct DesktopEntry {
    std::string id;              // file name without ".desktop" (subfolders joined by "-")
    std::string startupWmClass;  // empty when the entry has none
    std::string name;            // Name in the user's locale, empty when missing
};

// The desktop file named by GIO_LAUNCHED_DESKTOP_FILE in a process
// environment (`environment` as /proc/PID/environ holds it: NUL-separated
// NAME=value). The launcher also records the pid it started in
// GIO_LAUNCHED_DESKTOP_FILE_PID; when that names another process, the
// variable was inherited from an ancestor (a program started from a
// terminal that was itself launched from a menu) and says nothing here.
std::optional<std::string> launchedDesktopFile(std::string_view environment, pid_t pid);

// The desktop-entry id of the file at `path`: relative to the
// "applications" folder of the first data directory that holds it, with "/"
// turned into "-", else the bare file name; without the ".desktop" suffix.
std::string desktopIdForPath(const std::string& path, const std::vector<std::string>& dataDirs);

// The entry a window's hints point to, trying in turn: the GTK application
// id as an entry id; an entry whose StartupWMClass equals the WM_CLASS class,
// then one that equals the instance; an entry id equal to the class ignoring
// ASCII case. Nothing when no clue matches: the executable name is no clue.
std::optional<DesktopEntry> matchDesktopEntry(const WindowHints& hints,
                                              const std::vector<DesktopEntry>& entries);

// The application's display name: the entry's Name, else the WM_CLASS class,
// else the process's command name.
std::string displayName(const std::optional<DesktopEntry>& entry, const WindowHints& hints,
                        const std::string& command);

}  // namespace helper::platform
