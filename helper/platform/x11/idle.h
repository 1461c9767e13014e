// Input idle time from the X server's screen-saver extension.
#pragma once

#include <optional>

namespace helper::x11 {

// Seconds since the last user input the X server saw; nothing without a
// server or without the extension.
std::optional<double> secondsSinceInput();

}  // namespace helper::x11
