// The one resolver: from what a backend knows of a window (facts.h) to every
// application identity the window may have. Every desktop backend goes
// through it, so one application has one name and one bundle everywhere and
// a rule that leaves it out on one desktop leaves it out on all.
//
// How to use it from a backend:
//   1. Fill one WindowFacts per window (key, pid, app id or WM_CLASS, the
//      compositor's desktop id, sandbox ids, transient-for key).
//   2. identify(facts) (lookup.h) gives the window's WindowIdentity: the
//      primary name and bundle (frontmost, listings) and `all` identities.
//   3. For pictures, give every window's JudgedWindow to leftOut()
//      (exclusion.h): it leaves a window out when any identity of it, of
//      another window of its process, or of a window up its transient-for
//      chain is excluded; judgedIdentities() gives the same set for one
//      window (window-mode refusals, the listing's apps).
// The functions here are pure; lookup.h reads /proc and desktop entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/shot_plan.h"
#include "platform/identity/facts.h"

namespace helper::platform::identity {

// What one window is known as: `bundleId` and `name` are the identity it is
// named by (frontmost, the shareable content); `all` holds every identity a
// rule may match, that one first, each once.
struct WindowIdentity {
    pid_t pid = 0;
    std::optional<std::string> bundleId;  // a desktop-entry id; none without an entry
    std::string name;                     // entry Name, else the X class, else the command
    std::vector<capture::App> all;
};

// `id` without a trailing ".desktop" (an id that is only the suffix stays).
std::string withoutDesktopSuffix(std::string_view id);

// The desktop id of the systemd unit a process runs in, from the text of
// /proc/PID/cgroup: desktops start applications in units named after their
// entry (app-gnome-ID-RANDOM.scope, app-ID@RANDOM.service,
// app-flatpak-ID-RANDOM.scope, app-kde-ID-RANDOM.scope), snapd in
// snap.NAME.APP-RANDOM.scope (named NAME_APP like its entries, and NAME).
// Systemd's \xNN escapes are undone. Empty when the process runs in no such
// unit.
std::vector<std::string> unitDesktopIds(std::string_view cgroup);

// The application id in Flatpak's /.flatpak-info ([Application] name=);
// empty when there is none.
std::string flatpakAppId(std::string_view flatpakInfo);

// The window's identities. `owner` is the process of `facts.pid`,
// `claimed` that of `facts.claimedPid` (each null when unknown or gone);
// `entries` the desktop entries this program sees.
WindowIdentity resolve(const WindowFacts& facts, const ProcessFacts* owner,
                       const ProcessFacts* claimed, const std::vector<DesktopEntry>& entries);

}  // namespace helper::platform::identity
