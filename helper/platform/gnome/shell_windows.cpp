// Rules over GNOME Shell's window list.
#include "platform/gnome/shell_windows.h"

#include <set>

namespace helper::gnome {
namespace {

// Meta.WindowType values.
enum : std::uint32_t {
    kNormal = 0,
    kDialog = 3,
    kModalDialog = 4,
    kToolbar = 5,
    kUtility = 7,
    kSplashscreen = 8,
};

}  // namespace

std::uint32_t displayNumber(std::size_t monitorIndex) {
    return static_cast<std::uint32_t>(monitorIndex + 1);
}

std::optional<std::size_t> monitorIndex(const ShellListing& listing, std::uint32_t display) {
    // Zero is turned away before the subtraction, which would wrap it round to a huge index. With
    // two monitors, displays 1 and 2 give indices 0 and 1, and 3 gives nothing.
    if (display == 0 || display > listing.monitors.size()) return std::nullopt;
    return display - 1;
}

std::int64_t layerOf(std::uint32_t type) {
    switch (type) {
        case kNormal:
        case kDialog:
        case kModalDialog:
        case kToolbar:
        case kUtility:
        case kSplashscreen:
            return 0;
        // Any type not listed above, even one this code has no name for, counts as outside the
        // application layer.
        default:
            return 1;
    }
}

platform::WindowHints hintsOf(const ShellWindow& window) {
    return {window.gtkAppId, window.wmInstance, window.wmClass};
}

// The pointers lead into `listing`, so it must outlive the result and its window list must not
// change meanwhile.
std::vector<const ShellWindow*> shownFrontToBack(const ShellListing& listing) {
    std::vector<const ShellWindow*> shown;
    for (auto it = listing.windows.rbegin(); it != listing.windows.rend(); ++it)
        if (it->shown) shown.push_back(&*it);
    return shown;
}

platform::WindowRecord recordOf(const ShellWindow& window) {
    platform::WindowRecord record;
    record.layer = layerOf(window.type);
    if (window.pid > 0) record.ownerPid = static_cast<std::int32_t>(window.pid);
    record.name = window.title;
    record.bounds = platform::Rect{
        static_cast<double>(window.frame.x), static_cast<double>(window.frame.y),
        static_cast<double>(window.frame.width), static_cast<double>(window.frame.height)};
    record.number = window.id;
    if (!window.appName.empty()) record.ownerName = window.appName;
    record.hints = hintsOf(window);
    return record;
}

const ShellWindow* focusedWindow(const ShellListing& listing) {
    // Should several windows claim the focus, the lowest in the stack wins, since the list runs
    // bottom to top.
    for (const ShellWindow& window : listing.windows)
        if (window.focus) return &window;
    return nullptr;
}

std::vector<capture::App> identitiesOf(const ShellWindow& window,
                                       const std::optional<capture::App>& running) {
    std::vector<capture::App> identities;
    if (running) identities.push_back(*running);
    if (!window.appId.empty() || !window.appName.empty())
        identities.push_back({window.appId, window.appName});
    if (!window.sandboxedAppId.empty()) identities.push_back({window.sandboxedAppId, {}});
    // A window nothing is known of is still judged, by empty names.
    if (identities.empty()) identities.push_back({});
    return identities;
}

std::vector<std::uint32_t> admittedWindows(
    const ShellListing& listing,
    const std::function<std::optional<capture::App>(const ShellWindow&)>& running,
    const std::function<bool(const capture::App&)>& excluded) {
    auto isExcluded = [&](const ShellWindow& window) {
        for (const capture::App& app : identitiesOf(window, running(window)))
            if (excluded(app)) return true;
        return false;
    };
    // A first pass over the whole list gathers the excluded processes, since a popup may come
    // before the window that gives its application away. If windows 5 and 6 share process 40 and
    // only 6 is excluded by identity, both are left out.
    std::set<std::uint32_t> excludedPids;
    std::vector<bool> windowExcluded;
    for (const ShellWindow& window : listing.windows) {
        bool out = isExcluded(window);
        windowExcluded.push_back(out);
        // Unknown process ids stay out of the set, or one excluded window without an id would take
        // every other such window with it.
        if (out && window.pid > 0) excludedPids.insert(window.pid);
    }
    std::vector<std::uint32_t> admitted;
    for (std::size_t i = 0; i < listing.windows.size(); ++i) {
        const ShellWindow& window = listing.windows[i];
        // The window's own verdict is checked too, because an excluded window with pid 0 appears
        // in no process set.
        if (windowExcluded[i] || (window.pid > 0 && excludedPids.count(window.pid))) continue;
        admitted.push_back(window.id);
    }
    return admitted;
}

}  // namespace helper::gnome
