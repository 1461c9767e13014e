// The displays of the screen: RandR 1.5 monitors in the server's order.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/x11/capture_windows.h"

namespace helper::x11 {

struct Monitor {
    std::uint32_t id = 0;  // the monitor's name atom: stable while the server runs
    bool primary = false;
    Rect rect;
};

// The active monitors; the whole screen as one monitor when RandR has none
// to report (an old server, or RandR missing).
std::vector<Monitor> monitors(xcb_connection_t* conn, xcb_screen_t* screen);

// Sends the RandR version question ahead of the first monitors() call, so
// its answer travels with other requests instead of costing a round trip.
void announceMonitors(xcb_connection_t* conn);

// The primary monitor's id, else the first monitor's, else 0.
std::uint32_t mainMonitor(const std::vector<Monitor>& list);

}  // namespace helper::x11
