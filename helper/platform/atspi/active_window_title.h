// The title of the window that receives keyboard input, for applications
// that never mark any of their accessible windows active (Chromium under a
// plain X window manager): their active window is the one named like it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace helper::platform::atspi {

// The title of _NET_ACTIVE_WINDOW when process `pid` owns it; nothing
// otherwise.
std::optional<std::string> activeWindowTitle(pid_t pid);

}  // namespace helper::platform::atspi
