// Two clues to a process's desktop entry, as pure functions over what the
// system reported: its launch record and the desktop id of a desktop-file
// path. The resolver (platform/identity/) weighs them with the others.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/apps.h"
#include "platform/identity/facts.h"

namespace helper::platform {

using identity::DesktopEntry;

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

}  // namespace helper::platform
