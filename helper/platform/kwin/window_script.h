// KWin's own view of its windows, read by a one-shot KWin script: loaded
// through org.kde.KWin /Scripting, it sends its report back to this process
// over the session bus.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/kwin/snapshot.h"

namespace helper::kwin {

// Every window KWin manages, its screens and its active window; a readable
// cause when KWin does not answer, refuses the script or the script sends
// nothing back in time.
std::variant<Snapshot, std::string> readSnapshot();

// A listing whose script stays loaded while the object lives and reports
// every window whose app id, class or parent changes and every new window.
// One at a time per process: a second waits for the first to end.
class WindowWatch {
  public:
    static std::variant<std::unique_ptr<WindowWatch>, std::string> start();
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    const Snapshot& snapshot() const { return snapshot_; }
    // The windows reported changed or new since the listing, each as it
    // was then, complete up to the last readSnapshot() that returned (KWin
    // sends them first); nothing when more came than are kept.
    std::optional<std::vector<KWinWindow>> changes() const;

  private:
    explicit WindowWatch(GDBusConnection* conn);
    static std::mutex& oneAtATime();
    GDBusConnection* conn_;
    std::lock_guard<std::mutex> hold_;
    std::string plugin_, token_;
    Snapshot snapshot_;
};

}  // namespace helper::kwin
