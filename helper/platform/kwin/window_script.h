// KWin's own view of its windows, read by a one-shot KWin script: loaded
// through org.kde.KWin /Scripting, it sends its report back to this process
// over the session bus.
#pragma once

#include <string>
#include <variant>

#include "platform/kwin/snapshot.h"

namespace helper::kwin {

// Every window KWin manages, its screens and its active window; a readable
// cause when KWin does not answer, refuses the script or the script sends
// nothing back in time.
std::variant<Snapshot, std::string> readSnapshot();

}  // namespace helper::kwin
