// Temporary files removed when the process is told to stop (SIGTERM,
// SIGINT, SIGHUP), so a pack or shot cut short leaves no half-written file
// beside the user's own.
#pragma once

#include <string>

namespace helper::files {

// Remembers `path` until forget(); -1 when the list is full (the file is
// then only removed by its owner). Installs the signal handlers on first
// use where the signals still have their default action.
int rememberTemporary(const std::string& path);
void forgetTemporary(int slot);

}  // namespace helper::files
