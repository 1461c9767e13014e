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

WindowScanner::WindowScanner(pid_t frontPid, AppLookup lookup)
    : frontPid_(frontPid), lookup_(std::move(lookup)) {}

bool WindowScanner::add(const platform::WindowRecord& record) {
    if (scan_.wins.size() >= kMaxWindowEntries) return false;
    if (record.layer != 0) return true;
    std::int32_t pid = record.ownerPid.value_or(-1);
    std::string name = record.name.value_or("");
    platform::Rect bounds = record.bounds.value_or(platform::Rect{});

    // A window whose owner is unknown is nobody's front window, also when
    // there is no frontmost application (both pids read as -1 then).
    if (frontPid_ > 0 && pid == frontPid_) {
        if (scan_.wid == 0) {
            // The first window of the frontmost application is its front
            // window, whatever its size, opacity or position.
            scan_.title = name;
            scan_.wid = record.number.value_or(0);
            covering_.push_back(bounds);
            return true;
        }
        if (name == scan_.title) return true;
    }
    if (bounds.width < kMinWindowWidth || bounds.height < kMinWindowHeight) return true;
    if (record.alpha && *record.alpha < kMinWindowAlpha) return true;
    if (std::any_of(covering_.begin(), covering_.end(),
                    [&](const platform::Rect& c) { return containsRect(c, bounds); }))
        return true;
    // Hides the windows behind it even when it is left out below.
    covering_.push_back(bounds);

    std::optional<platform::RunningApp> app = lookup_(record);
    std::string ownerName = record.ownerName.value_or("");
    if (excluded(ownerName, app)) return true;

    WindowEntry entry;
    entry.app = app && app->localizedName ? *app->localizedName : ownerName;
    entry.bundle = app ? app->bundleId.value_or("") : "";
    entry.title = name;
    scan_.wins.push_back(std::move(entry));
    return scan_.wins.size() < kMaxWindowEntries;
}

WindowScan scanWindows(const std::optional<std::vector<platform::WindowRecord>>& records,
                       pid_t frontPid, const AppLookup& lookup) {
    WindowScanner scanner(frontPid, lookup);
    if (records)
        for (const platform::WindowRecord& record : *records)
            if (!scanner.add(record)) break;
    return scanner.result();
}

}  // namespace helper
