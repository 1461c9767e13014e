// What a desktop backend knows of one window and of the process behind it,
// as plain data: the input of the one resolver (resolver.h) that names the
// applications a window may belong to, the same way on every desktop.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace helper::platform::identity {

// One window as its compositor or X server reports it. Every part is
// optional: empty (or 0) when the backend does not know it.
struct WindowFacts {
    // The backend's own name for the window (KWin's uuid, an X window id as
    // text), unique within one listing; what `transientFor` refers to.
    std::string key;
    // The process the window belongs to, by a word no client can forge (the
    // compositor's socket credentials, the X server's client pid).
    pid_t pid = 0;
    // The pid the window claims for itself (X11 _NET_WM_PID) when that is
    // all there is or it differs from `pid`: one more identity the window
    // may have, never grounds to judge another process's windows.
    pid_t claimedPid = 0;
    std::string appId;       // the Wayland app id or _GTK_APPLICATION_ID, as given
    std::string wmClass;     // WM_CLASS, second part (the class)
    std::string wmInstance;  // WM_CLASS, first part (the instance)
    // The backend hands WM_CLASS over lower-cased (KWin does), so it is
    // compared with StartupWMClass ignoring case.
    bool wmClassFolded = false;
    // The desktop id the compositor itself matched to the window (KWin's
    // desktopFileName, the Shell's app); may end in ".desktop".
    std::string compositorDesktopId;
    std::vector<std::string> sandboxIds;  // Flatpak or snap ids the compositor reports
    bool xwayland = false;                // an X11 window under a Wayland compositor
    // The `key` of the window this one is transient for (a dialog's main
    // window, an xdg-foreign parent in another process); empty when none.
    std::string transientFor;
};

// One desktop entry as identities need it.
struct DesktopEntry {
    std::string id;              // file name without ".desktop" (subfolders joined by "-")
    std::string startupWmClass;  // empty when the entry has none
    std::string name;            // Name in the user's locale, empty when missing
};

// What belongs to a process whatever window it shows, read from /proc.
struct ProcessFacts {
    pid_t pid = 0;
    std::string command;                   // /proc/PID/comm
    std::optional<DesktopEntry> launched;  // the entry of GIO_LAUNCHED_DESKTOP_FILE
    std::string cgroup;                    // /proc/PID/cgroup as read
    std::string flatpakInfo;               // /proc/PID/root/.flatpak-info as read
};

}  // namespace helper::platform::identity
