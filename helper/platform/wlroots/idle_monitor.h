// Idle time from the compositor's idle protocol (ext-idle-notify where
// offered, as by sway 1.10; else org_kde_kwin_idle, as by sway 1.7). Either
// protocol only tells when the seat has been idle for a set time and when
// input resumes, counting from when the watch was made; so a watch runs on
// a thread of its own for the process's life, and its answers start once
// it has seen a first interval.
#pragma once

#include <optional>

namespace helper::wlroots {

// Seconds since the last input, to within the watch's interval (half a
// second); nothing until the watch knows (the first half second of the
// process, or always when the compositor lacks the protocol).
std::optional<double> idleSeconds();

}  // namespace helper::wlroots
