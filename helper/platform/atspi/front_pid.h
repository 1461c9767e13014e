// The process of the window that receives keyboard input.
#pragma once

#include <sys/types.h>

#include <optional>

namespace helper::platform::atspi {

// The owner of _NET_ACTIVE_WINDOW; nothing when no window is active.
std::optional<pid_t> activeWindowPid();

}  // namespace helper::platform::atspi
