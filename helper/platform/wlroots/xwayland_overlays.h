// The XWayland server's override-redirect windows: the menus, tooltips and
// notifications of X11 applications. sway draws them over everything and
// lists them nowhere, so capture asks the X server itself.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "capture/shot_plan.h"
#include "platform/window_list.h"

namespace helper::wlroots {

struct Overlay {
    platform::Rect rect;  // root coordinates, which are sway's layout coordinates
    pid_t pid = 0;        // 0 when the owner is unknown
    std::optional<capture::App> app;
};

// The mapped override-redirect windows of the X server named by DISPLAY,
// with their owners resolved when `owners` asks; empty without an X server.
std::vector<Overlay> xwaylandOverlays(bool owners);

}  // namespace helper::wlroots
