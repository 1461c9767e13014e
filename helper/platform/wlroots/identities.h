// The applications sway's windows belong to, through the shared resolver:
// each window's facts as sway reports them, who the rules leave out, and
// the identity a listing names a process by.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

#include "capture/shot.h"
#include "platform/identity/resolver.h"
#include "platform/wlroots/sway_tree.h"

namespace helper::wlroots {

// What sway knows of a window: the pid of its Wayland client (sway's socket
// credentials, XWayland's for X11 windows), its app id or X class and
// instance, whether it is an X11 window and the X window it is transient
// for.
platform::identity::WindowFacts factsOf(const Window& window);

platform::identity::WindowIdentity identityOf(const Window& window);

// Who the rules leave out, gathered over every reading of the layout taken
// for one picture: a window once left out stays left out, so a change
// between two readings cannot let it back in.
class LeftOut {
  public:
    explicit LeftOut(capture::Excluded excluded) : excluded_(std::move(excluded)) {}

    // Judges every window of `tree` together (a process goes with any of
    // its windows, a dialog with the window it is transient for).
    void judge(const Tree& tree);

    // Whether `window` is left out: judged in a tree before, of a process
    // left out, or by its own identities (a window seen only in an event).
    bool operator()(const Window& window) const;

    // Whether every window of process `pid` is left out.
    bool processLeft(pid_t pid) const { return pid > 0 && pids_.count(pid); }

  private:
    capture::Excluded excluded_;
    std::set<std::string> keys_;
    std::set<pid_t> pids_;
};

// The identity a listing names each process by: one naming a desktop entry
// if any of its windows leads to one, else its first window's.
std::map<pid_t, capture::App> processIdentities(const Tree& tree);

}  // namespace helper::wlroots
