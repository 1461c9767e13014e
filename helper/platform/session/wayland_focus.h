// The front application and window of a Wayland session. X knows neither
// there (XWayland's _NET_ACTIVE_WINDOW is empty, or names an X11 window,
// while a native one has the focus), so they come from the compositor's own
// toplevel list where it offers one, and from AT-SPI: a toolkit marks its
// window ACTIVE when the compositor activates it, native Wayland and
// XWayland applications alike.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/apps.h"
#include "platform/wayland/toplevels.h"

namespace helper::platform {

// One top-level accessible of an application: its name and AT-SPI states
// (bit n set when state n holds).
struct AccessibleWindow {
    std::string name;
    std::uint64_t states = 0;
};

struct AccessibleApp {
    pid_t pid = 0;
    std::vector<AccessibleWindow> windows;
};

struct ActiveWindow {
    pid_t pid = 0;
    std::string title;
};

// The first window in registry order that holds the ACTIVE state, owned by
// an application with a known pid; nothing when none does.
std::optional<ActiveWindow> pickActiveWindow(const std::vector<AccessibleApp>& apps);

// The accessible applications and their top-level windows as the registry
// lists them now; empty without an accessibility bus. Bounded in time as a
// whole, so an application that does not answer costs one timeout at most.
std::vector<AccessibleApp> accessibleApps();

// The front window from the two sources that know the focus: the
// compositor's own toplevel list where it offers one (it decides; AT-SPI
// only lends the pid, of its active window when that has the same title,
// else of the one accessible window of that title), else AT-SPI's active
// window.
struct FrontChoice {
    std::optional<pid_t> pid;
    std::string appId;  // the compositor's app id, when no pid is known
    std::string title;
};
std::optional<FrontChoice> chooseFront(
    const std::vector<AccessibleApp>& apps,
    const std::optional<std::vector<wayland::Toplevel>>& toplevels);

// What frontmost takes as front in a Wayland session: the application and
// title chosen above, or no application when no window is known to be
// active. Nothing outside a Wayland session, where X knows the
// front window itself.
struct WaylandFront {
    std::optional<pid_t> pid;
    std::optional<RunningApp> app;
    std::string title;
};
std::optional<WaylandFront> waylandFront();

}  // namespace helper::platform
