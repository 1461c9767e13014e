// What KWin's window-list script reports, as plain data, and the rules over
// it that need no compositor: which windows are on screen, their window
// numbers, and which windows a display picture is composed from.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/window_list.h"

namespace helper::kwin {

// Rectangles are in KWin's logical pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

bool intersects(const Box& a, const Box& b);

// One window as KWin manages it.
struct KWinWindow {
    std::string uuid;  // KWin's internal id, "{...}", what CaptureWindow takes
    pid_t pid = 0;
    std::string caption;
    std::string desktopFileName;  // the Wayland app id (or X11 class) KWin matched to an entry
    std::string resourceClass;
    std::string resourceName;
    std::string transientFor;  // uuid of the window it is transient for; empty when none
    bool xwayland = false;     // an X11 client under XWayland
    Box frame;                 // frameGeometry: decorations included
    int stackingOrder = 0;
    double opacity = 1.0;
    bool minimized = false;
    bool hidden = false;
    bool onCurrentDesktop = true;
    bool desktopWindow = false;  // the wallpaper/desktop surface
    bool ordinary = true;        // normal, dialog, utility, toolbar or splash window
};

// One listing: windows bottom to top, the screens in KWin's order, the
// window with the keyboard focus.
struct Snapshot {
    std::vector<KWinWindow> windows;
    std::vector<Box> screens;
    std::optional<std::string> activeUuid;
};

// The script's JSON report; a readable cause when it is not one.
std::variant<Snapshot, std::string> parseSnapshot(std::string_view json);

// The window number the program reports for a KWin window: the first 32 bits
// of its random UUID (0 when the text is not a UUID). The same in every
// process, so a number from one command names the window in the next.
std::uint32_t windowNumber(std::string_view uuid);

// Whether the window shows on the current desktop at all.
bool shown(const KWinWindow& w);

// The window records of the foreground probe, front to back: shown windows
// reaching into some screen, the desktop surface left out; ordinary windows
// on layer 0, docks, notifications, menus and other such surfaces on 1.
std::vector<platform::WindowRecord> windowRecords(const Snapshot& snapshot);

// The windows a picture of `screen` is composed from, bottom to top: shown
// windows reaching into it that `excluded` does not accept.
std::vector<KWinWindow> composition(const Snapshot& snapshot, const Box& screen,
                                    const std::function<bool(const KWinWindow&)>& excluded);

}  // namespace helper::kwin
