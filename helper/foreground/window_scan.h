// The window scan of the foreground probe: from the on-screen window list,
// front to back, pick the frontmost application's front window and up to
// eight other visible windows, leaving out small, faint, covered and
// system windows. Pure: the list and the application lookup come in.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_list.h"

namespace helper {

struct WindowEntry {
    std::string app, bundle, title;
    bool operator==(const WindowEntry&) const = default;
};

struct WindowScan {
    std::string title;     // the front window's name
    std::int64_t wid = 0;  // the front window's number; 0 when none was found
    std::vector<WindowEntry> wins;
};

// Finds the running application that owns a record's window (its owner pid
// and hints); nothing when there is none.
using AppLookup = std::function<std::optional<platform::RunningApp>(const platform::WindowRecord&)>;

constexpr std::size_t kMaxWindowEntries = 8;
constexpr double kMinWindowWidth = 200, kMinWindowHeight = 150;
constexpr double kMinWindowAlpha = 0.5;

// The scan fed one record at a time, front to back, so the records behind
// the point where it stops need never be fetched.
class WindowScanner {
  public:
    // `frontPid` is the frontmost application's pid, -1 when there is none.
    WindowScanner(pid_t frontPid, AppLookup lookup);
    // Takes the next record; false once the scan is complete.
    bool add(const platform::WindowRecord& record);
    const WindowScan& result() const { return scan_; }

  private:
    pid_t frontPid_;
    AppLookup lookup_;
    WindowScan scan_;
    std::vector<platform::Rect> covering_;
};

// The whole scan over a list; nothing to scan when there is no list.
WindowScan scanWindows(const std::optional<std::vector<platform::WindowRecord>>& records,
                       pid_t frontPid, const AppLookup& lookup);

// True when `inner` lies wholly inside `outer`; equal rectangles count.
bool containsRect(const platform::Rect& outer, const platform::Rect& inner);

}  // namespace helper
