// The resolver's platform side: the facts of a process from /proc (its
// command, launch record, cgroup and Flatpak info, kept per process) and
// the desktop entries this program sees, put together with a window's facts.
#pragma once

#include <optional>

#include "platform/apps.h"
#include "platform/identity/resolver.h"

namespace helper::platform::identity {

// The process's facts, or nothing when no such process runs. Read once per
// process (pid and start time) for as long as it lives.
std::optional<ProcessFacts> processFacts(pid_t pid);

// The window's identities (resolver.h) over the live system. Safe to call
// from any thread.
WindowIdentity identify(const WindowFacts& facts);

// The identity a window is named by, as a running application.
RunningApp runningApp(const WindowIdentity& identity);

}  // namespace helper::platform::identity
