// The top-level windows of the screen as capture sees them: stacking order,
// outer geometry, the client window inside each frame and the application
// that owns it.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "capture/shot_plan.h"

namespace helper::x11 {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const Rect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    Rect intersection(const Rect& o) const;
};

struct TopLevel {
    xcb_window_t frame = 0;   // child of the root (the frame for managed windows)
    xcb_window_t client = 0;  // the application's window inside, else the frame itself
    xcb_visualid_t visual = 0;
    std::uint8_t depth = 0;
    int border = 0;
    Rect outer;  // root coordinates, border included
    bool viewable = false;
    bool clientViewable = false;      // the client itself is mapped, not only its frame
    std::optional<capture::App> app;  // none when no owning process is known
    int pid = 0;
};

// The root's InputOutput children, bottom to top. Unmapped ones are listed
// too (viewable false) so that callers can tell a hidden window from a gone
// one. Owners are resolved only for viewable windows.
std::vector<TopLevel> topLevels(xcb_connection_t* conn, xcb_window_t root);

}  // namespace helper::x11
