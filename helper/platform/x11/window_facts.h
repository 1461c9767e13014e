// What the X server and the window manager say about one managed client
// window, and how that becomes a window record: which windows count as on
// screen, their layer, name, frame rectangle and opacity. Pure, so every
// rule is tested without a server.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/window_list.h"

namespace helper::x11 {

// The window types, as far as the list tells them apart.
enum class WindowKind {
    Normal,        // normal, dialog, utility, toolbar, splash, or no type at all
    Desktop,       // the desktop background: never listed
    Dock,          // panels and docks
    Notification,  // notification bubbles
    Menu,          // menus, tooltips, combo lists, drag icons
};

// Sticky windows sit on every desktop.
constexpr std::uint32_t kAllDesktops = 0xffffffffu;

struct ClientFacts {
    std::uint32_t id = 0;
    bool viewable = false;  // mapped, and so are all its ancestors
    bool hidden = false;    // _NET_WM_STATE_HIDDEN (minimised, shaded away)
    std::optional<std::uint32_t> desktop;
    WindowKind kind = WindowKind::Normal;
    std::optional<std::string> netWmName, wmName;
    // The client area's outer edge in root coordinates (border included).
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::optional<std::array<std::uint32_t, 4>> frameExtents;  // left, right, top, bottom
    std::optional<std::uint32_t> opacity;
    std::optional<pid_t> pid;
    platform::WindowHints hints;
};

struct ScreenFacts {
    std::uint32_t width = 0, height = 0;
    std::optional<std::uint32_t> currentDesktop;
};

// The layer a window of this kind sits in: 0 for application windows.
std::int64_t layerOf(WindowKind kind);

// _NET_WM_WINDOW_OPACITY as a fraction (0xffffffff is opaque).
double alphaOf(std::uint32_t opacity);

// The record of a window that is on screen: viewable, not hidden, not the
// desktop, on the current desktop (or all), and with its frame reaching
// into the screen. Nothing for any other window. The owner name is left to
// the caller, who knows the running applications.
std::optional<platform::WindowRecord> recordOf(const ClientFacts& facts, const ScreenFacts& screen);

}  // namespace helper::x11
