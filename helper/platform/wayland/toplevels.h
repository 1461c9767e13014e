// The compositor's own list of toplevel windows, on compositors that offer
// wlr-foreign-toplevel-management (sway, labwc, wayfire and other wlroots
// compositors): title, app id and state of every window, native and
// XWayland alike. It is the one source that knows which window the
// compositor activated, also for applications without accessibility.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace helper::platform::wayland {

struct Toplevel {
    std::string title;
    std::string appId;  // the desktop-entry id by convention
    bool activated = false;
    bool minimized = false;
};

// The activated toplevel that is not minimised, the first in the
// compositor's order; nothing when none is.
std::optional<Toplevel> activatedToplevel(const std::vector<Toplevel>& toplevels);

// The toplevels as the compositor of WAYLAND_DISPLAY announces them now;
// nothing without a compositor, without the protocol, or when it does not
// answer within the bus timeout.
std::optional<std::vector<Toplevel>> foreignToplevels();

}  // namespace helper::platform::wayland
