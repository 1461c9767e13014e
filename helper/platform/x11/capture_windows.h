// The top-level windows of the screen as capture sees them: stacking order,
// outer geometry, the client window inside each frame and the application
// that owns it.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "capture/shot_plan.h"
#include "platform/identity/exclusion.h"

namespace helper::x11 {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const Rect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    Rect intersection(const Rect& o) const;
    Rect around(const Rect& o) const;  // the smallest rectangle holding both
};

struct TopLevel {
    xcb_window_t frame = 0;   // child of the root (the frame for managed windows)
    xcb_window_t client = 0;  // the application's window inside, else the frame itself
    xcb_visualid_t visual = 0;
    std::uint8_t depth = 0;
    int border = 0;
    Rect outer;  // root coordinates, border included
    bool viewable = false;
    bool clientViewable = false;  // the client itself is mapped, not only its frame
    // Filled by identifyOwners only: none when no owning process is known
    // (or the window was not asked about). `app` is the identity the window
    // is listed under; `identities` every one it could have, `app` first
    // (a rule that matches any of them leaves the window out).
    std::optional<capture::App> app;
    std::vector<capture::App> identities;
    int pid = 0;
    xcb_window_t transientFor = XCB_NONE;  // the client's WM_TRANSIENT_FOR
};

// The root's InputOutput children, bottom to top. Unmapped ones are listed
// too (viewable false) so that callers can tell a hidden window from a gone
// one. Owners are not resolved here: that costs process and desktop-entry
// lookups, which only exclusion rules need.
std::vector<TopLevel> topLevels(xcb_connection_t* conn, xcb_window_t root);

// The owners found for each client window by a listing made just before the
// server grab, so that the listing under the grab only looks them up and
// asks the server only about windows that were not there a moment ago. (A
// window's X-Resource pid never changes; its id names it until destroyed.)
struct OwnerMemo {
    struct Found {
        std::vector<capture::App> identities;
        int pid = 0;
        xcb_window_t transientFor = XCB_NONE;
    };
    std::map<xcb_window_t, Found> byClient;
};

// Adds to `to` each identity of `more` it does not hold yet.
void addIdentities(std::vector<capture::App>& to, const std::vector<capture::App>& more);

// Every window as the exclusion judges it (platform/identity/exclusion.h),
// in the same order: keyed by its client window, with its process and the
// window it is transient for; a window not identified has no identities.
std::vector<platform::identity::JudgedWindow> judgedWindows(const std::vector<TopLevel>& windows);

// Resolves the owning process and application of every viewable window that
// `wanted` picks, through `memo` when given (and filling it).
void identifyOwners(xcb_connection_t* conn, std::vector<TopLevel>& windows,
                    const std::function<bool(const TopLevel&)>& wanted, OwnerMemo* memo = nullptr);

}  // namespace helper::x11
