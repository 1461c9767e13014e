// GNOME Shell's windows as the program's extension lists them, and the rules
// over them: which are on screen and in what order, how they appear in the
// window list, and which ones a display picture may show. Plain data, so the
// rules can be tested without a Shell.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/shot.h"
#include "capture/shot_plan.h"
#include "platform/identity/exclusion.h"
#include "platform/identity/facts.h"
#include "platform/window_list.h"

namespace helper::gnome {

struct ShellRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ShellWindow {
    std::uint32_t id = 0;   // the Shell's stable window number
    std::uint32_t pid = 0;  // 0 when the Shell does not know it
    std::string appId;      // the Shell's own desktop-entry match, without ".desktop"
    std::string appName;
    std::string gtkAppId;
    std::string wmClass;  // a Wayland client's app id
    std::string wmInstance;
    std::string sandboxedAppId;  // a Flatpak's application id
    std::string title;
    ShellRect frame;         // the window's frame (no shadows)
    ShellRect actor;         // where its picture is painted, client-side shadows included
    std::uint32_t type = 0;  // Meta.WindowType
    bool focus = false;
    bool minimized = false;
    bool shown = false;  // drawn on the active workspace now
    int workspace = -1;
    int monitor = -1;
    bool xwayland = false;           // an X11 client of the Shell's XWayland
    std::uint32_t transientFor = 0;  // the id of the window it is transient for; 0 when none
};

struct ShellMonitor {
    ShellRect rect;
    double scale = 1.0;
};

struct ShellListing {
    std::vector<ShellWindow> windows;  // bottom to top
    std::vector<ShellMonitor> monitors;
    int primary = 0;
};

// The extension's JSON texts: a listing ({"windows", "monitors",
// "primary"}) and the answer to a picture ({"painted", "windows"}, the
// windows as they were when it was painted). Nothing when the text is not
// of that form or lists more than this program reads.
std::optional<ShellListing> listingFromJson(std::string_view text);

struct PaintedWindows {
    std::vector<std::uint32_t> painted;  // bottom to top
    std::vector<ShellWindow> windows;
};
std::optional<PaintedWindows> paintedFromJson(std::string_view text);

// Display numbers are monitor indices plus one, so that none is 0.
std::uint32_t displayNumber(std::size_t monitorIndex);
std::optional<std::size_t> monitorIndex(const ShellListing& listing, std::uint32_t display);

// 0 for application windows (normal, dialogs, toolbars, utilities, splash
// screens); 1 for docks, menus, popups, tooltips, notifications and the like.
std::int64_t layerOf(std::uint32_t type);

// What the Shell reports of a window, for the identity resolver. A Wayland
// window's class is its app id; a GTK application id that differs from it
// is a second app id, judged as a second set of facts.
std::vector<platform::identity::WindowFacts> factsOf(const ShellWindow& window);

// The shown windows, front to back.
std::vector<const ShellWindow*> shownFrontToBack(const ShellListing& listing);

// The window-list record of one window; the owner's name is left for the
// caller, who knows the running application.
platform::WindowRecord recordOf(const ShellWindow& window);

// The window with the keyboard focus, if any.
const ShellWindow* focusedWindow(const ShellListing& listing);

// Every identity a window may have (the resolver over the live system;
// tests pass their own).
using Identify = std::function<std::vector<capture::App>(const ShellWindow&)>;

// Every window of the listing with its identities, in the listing's order,
// as the process-wide exclusion judges them.
std::vector<platform::identity::JudgedWindow> judgedWindows(const ShellListing& listing,
                                                            const Identify& identify);

// The windows a display picture may show: a window is left out when any
// identity of it, of another window of its process (popups and dialogs are
// windows of their own) or of a window up its transient-for chain (a
// dialog another process shows for it) is excluded.
std::vector<std::uint32_t> admittedWindows(const ShellListing& listing, const Identify& identify,
                                           const capture::Excluded& excluded);

// Whether a picture that painted the windows `painted` showed one that the
// rules leave out when judged by `atPaint`, the windows as they were when
// it was painted (an app id, process or parent may have changed since the
// listing the picture was asked for, or a new window of a process appeared).
bool paintedLeftOut(const std::vector<std::uint32_t>& painted, const ShellListing& atPaint,
                    const Identify& identify, const capture::Excluded& excluded);

}  // namespace helper::gnome
