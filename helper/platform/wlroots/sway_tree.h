// sway's layout tree, as its IPC get_tree reply holds it, reduced to what
// capture and the window list need: the outputs and the windows front to
// back. Plain data and pure rules, so every decision can be tested without a
// compositor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window_list.h"

namespace helper::wlroots {

struct Output {
    std::string name;     // "HEADLESS-1", "DP-2"
    platform::Rect rect;  // in layout coordinates (logical pixels)
    bool focused = false;
    std::string workspace;  // the workspace it shows now
};

struct Window {
    std::int64_t conId = 0;
    std::optional<std::uint32_t> xWindow;       // XWayland windows only
    bool xwayland = false;                      // an X11 client of sway's XWayland
    std::optional<std::uint32_t> transientFor;  // WM_TRANSIENT_FOR of an XWayland window
    pid_t pid = 0;                              // 0 when sway does not know it
    std::string appId;                          // native windows
    std::string wmClass, wmInstance;            // XWayland windows
    std::string title;
    platform::Rect rect;   // the frame, borders and title bar included
    bool visible = false;  // drawn on an output now
    bool focused = false;
    bool floating = false;          // in its workspace's floating layer
    bool globalFullscreen = false;  // fullscreen across every output
    std::string output;             // the output of its workspace; empty in the scratchpad
    std::string workspace;          // the name of its workspace
};

struct Tree {
    std::vector<Output> outputs;
    std::vector<Window> windows;  // every window, front to back
};

// The tree of a get_tree reply. Outputs are the active ones in tree order
// (the hidden "__i3" holder of the scratchpad left out). Windows run front
// to back the way sway draws them: fullscreen windows over everything, then
// floating windows (the last of a workspace's floating list on top), then
// the tiled ones; windows drawn nowhere (other workspaces, the scratchpad)
// after all of them.
Tree parseTree(const nlohmann::json& tree);

// The number a window is known by in listings and in window mode: its X
// window for XWayland windows (what X clients know it by), else sway's
// container id.
std::uint32_t windowNumber(const Window& window);

// The number an output is known by as a display: the same for the same
// output name for the compositor's whole life (a hash of the name; never 0).
std::uint32_t outputNumber(const Output& output);

// The display the main mode takes: the output at the layout's origin, else
// the first; nothing without outputs.
const Output* mainOutput(const Tree& tree);

bool intersects(const platform::Rect& a, const platform::Rect& b);

// Whether a window is left out by the rules: asked per window.
using WindowExcluded = std::function<bool(const Window&)>;

// Whether sway may draw any pixel of `window` on `output`. The listed
// rectangle is the window's frame, but sway draws the window's whole surface
// tree (a buffer larger than the frame, subsurfaces beside it), and draws
// floating windows of every shown workspace on every output they reach. So
// a floating window of a shown workspace (or one fullscreen across all
// outputs) may be drawn on every output; any other visible window on its
// workspace's output and on every output its frame reaches.
bool mayBeDrawnOn(const Tree& tree, const Window& window, const Output& output);

// Why no picture of `output` may be taken whole, or nothing when it may:
// a left-out window that may be drawn on it, or a focused left-out window
// anywhere (sway draws the focused window's popup menus on every output
// they reach, and lists no popup).
std::optional<std::string> displayRefusal(const Tree& tree, const Output& output,
                                          const WindowExcluded& excluded);

// Whether events heard during a copy (each {"type": N, "body": {...}} as
// the IPC hands them over) may have changed what it shows: a workspace
// switch or move, or a window event (other than a new title, mark or
// urgency) about a window `matters` accepts. Anything unreadable counts.
bool disturbed(const std::vector<nlohmann::json>& events, const WindowExcluded& matters);

// Where `window` lies whole and uncovered on one output, so a crop of that
// output is the window's own pixels: the output and the rectangle within
// it. A cause when it is not visible, spans outputs, or any window drawn
// above it overlaps it; also when it is not focused, as the focused
// window's popups (which no listing shows) may lie over it.
struct Crop {
    const Output* output = nullptr;
    platform::Rect area;  // relative to the output
};
std::variant<Crop, std::string> windowCrop(const Tree& tree, std::uint32_t number);

// Why a crop of window `number` may hold a left-out window's pixels, or
// nothing: a left-out floating window of a shown workspace drawn above it,
// whose surfaces may reach past its frame onto the crop.
std::optional<std::string> cropSpillRefusal(const Tree& tree, std::uint32_t number,
                                            const WindowExcluded& excluded);

}  // namespace helper::wlroots
