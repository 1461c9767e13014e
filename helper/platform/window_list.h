// The on-screen window list and the frontmost application: what the
// foreground probe asks of the window system. Every record field is
// optional, as the probe must cope with windows that leave some out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/apps.h"

namespace helper::platform {

// A rectangle in root-window pixels (one point is one pixel here).
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// One visible window. `layer` is 0 for ordinary application windows and
// non-zero for docks, panels, notifications and menus.
struct WindowRecord {
    std::optional<std::int64_t> layer;
    std::optional<std::int32_t> ownerPid;
    std::optional<std::string> name;
    std::optional<Rect> bounds;  // the frame, window manager decorations included
    std::optional<std::int64_t> number;
    std::optional<double> alpha;
    std::optional<std::string> ownerName;
    WindowHints hints;  // what the window says about its application
};

// The windows on screen, front to back; nothing when the window system
// cannot list them.
std::optional<std::vector<WindowRecord>> onScreenWindows();

// The same list handed to `visit` one record at a time, front to back,
// until it returns false; the windows behind that point are never read.
// False when the window system cannot list windows (nothing was visited).
bool visitOnScreenWindows(const std::function<bool(const WindowRecord&)>& visit);

// The application that receives keyboard input, or nothing.
std::optional<RunningApp> frontmostApplication();

}  // namespace helper::platform
