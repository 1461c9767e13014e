// The window scan.
#include "foreground/window_scan.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace helper {
namespace {

// The desktop application itself and the system's own surfaces are never
// reported as windows the user looks at.
constexpr std::string_view kDesktopAppOwner = "quenlarch";
constexpr std::string_view kDesktopAppBundle = "local.quenlarch";
constexpr std::array<std::string_view, 4> kSystemOwners = {"Window Server", "Dock",
                                                           "Control Center", "Notification Center"};

bool excluded(const std::string& ownerName, const std::optional<platform::RunningApp>& app) {
    if (ownerName == kDesktopAppOwner) return true;
    if (app && app->bundleId == kDesktopAppBundle) return true;
    return std::find(kSystemOwners.begin(), kSystemOwners.end(), ownerName) != kSystemOwners.end();
}

}  // namespace

bool containsRect(const platform::Rect& outer, const platform::Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

WindowScan scanWindows(const std::optional<std::vector<platform::WindowRecord>>& records,
                       pid_t frontPid, const AppLookup& lookup) {
    WindowScan scan;
    if (!records) return scan;
    std::vector<platform::Rect> covering;
    for (const platform::WindowRecord& record : *records) {
        if (record.layer != 0) continue;
        std::int32_t pid = record.ownerPid.value_or(-1);
        std::string name = record.name.value_or("");
        platform::Rect bounds = record.bounds.value_or(platform::Rect{});

        // A window whose owner is unknown is nobody's front window, also when
        // there is no frontmost application (both pids read as -1 then).
        if (frontPid > 0 && pid == frontPid) {
            if (scan.wid == 0) {
                // The first window of the frontmost application is its front
                // window, whatever its size, opacity or position.
                scan.title = name;
                scan.wid = record.number.value_or(0);
                covering.push_back(bounds);
                continue;
            }
            if (name == scan.title) continue;
        }
        if (bounds.width < kMinWindowWidth || bounds.height < kMinWindowHeight) continue;
        if (record.alpha && *record.alpha < kMinWindowAlpha) continue;
        if (std::any_of(covering.begin(), covering.end(),
                        [&](const platform::Rect& c) { return containsRect(c, bounds); }))
            continue;
        // Hides the windows behind it even when it is left out below.
        covering.push_back(bounds);

        std::optional<platform::RunningApp> app = lookup(record);
        std::string ownerName = record.ownerName.value_or("");
        if (excluded(ownerName, app)) continue;

        WindowEntry entry;
        entry.app = app && app->localizedName ? *app->localizedName : ownerName;
        entry.bundle = app ? app->bundleId.value_or("") : "";
        entry.title = name;
        scan.wins.push_back(std::move(entry));
        if (scan.wins.size() == kMaxWindowEntries) break;
    }
    return scan;
}

}  // namespace helper
