// Idle time from KWin's idle protocol (org_kde_kwin_idle). The protocol
// only says "idle for the requested interval" and "active again", counted
// from when the request was made, so a watcher must be running to know:
// the first call starts one, and only later calls can answer.
#pragma once

#include <optional>

namespace helper::kwin {

// Seconds since the last input as the watcher saw it; nothing before the
// watcher has been running for its interval, or when KWin offers no idle
// protocol on WAYLAND_DISPLAY.
std::optional<double> idleSeconds();

}  // namespace helper::kwin
