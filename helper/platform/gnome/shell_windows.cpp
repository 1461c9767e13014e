// Rules over GNOME Shell's window list.
#include "platform/gnome/shell_windows.h"

#include <algorithm>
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
        default:
            return 1;
    }
}

std::vector<platform::identity::WindowFacts> factsOf(const ShellWindow& window) {
    platform::identity::WindowFacts facts;
    facts.key = std::to_string(window.id);
    facts.pid = static_cast<pid_t>(window.pid);
    facts.compositorDesktopId = window.appId;
    if (!window.sandboxedAppId.empty()) facts.sandboxIds.push_back(window.sandboxedAppId);
    facts.xwayland = window.xwayland;
    if (window.transientFor != 0) facts.transientFor = std::to_string(window.transientFor);
    if (window.xwayland) {
        facts.appId = window.gtkAppId;
        facts.wmClass = window.wmClass;
        facts.wmInstance = window.wmInstance;
        return {facts};
    }
    facts.appId = window.wmClass;
    if (window.gtkAppId.empty() || window.gtkAppId == window.wmClass) return {facts};
    platform::identity::WindowFacts gtk = facts;
    gtk.appId = window.gtkAppId;
    return {facts, gtk};
}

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
    record.hints = {window.gtkAppId, window.wmInstance, window.wmClass};
    return record;
}

const ShellWindow* focusedWindow(const ShellListing& listing) {
    for (const ShellWindow& window : listing.windows)
        if (window.focus) return &window;
    return nullptr;
}

std::vector<platform::identity::JudgedWindow> judgedWindows(const ShellListing& listing,
                                                            const Identify& identify) {
    std::vector<platform::identity::JudgedWindow> judged;
    for (const ShellWindow& window : listing.windows)
        judged.push_back({std::to_string(window.id), static_cast<pid_t>(window.pid),
                          window.transientFor ? std::to_string(window.transientFor) : "",
                          identify(window)});
    return judged;
}

std::vector<std::uint32_t> admittedWindows(const ShellListing& listing, const Identify& identify,
                                           const capture::Excluded& excluded) {
    std::vector<bool> out = platform::identity::leftOut(judgedWindows(listing, identify), excluded);
    std::vector<std::uint32_t> admitted;
    for (std::size_t i = 0; i < listing.windows.size(); ++i)
        if (!out[i]) admitted.push_back(listing.windows[i].id);
    return admitted;
}

bool paintedLeftOut(const std::vector<std::uint32_t>& painted, const ShellListing& atPaint,
                    const Identify& identify, const capture::Excluded& excluded) {
    if (!excluded || painted.empty()) return false;
    std::vector<std::uint32_t> admitted = admittedWindows(atPaint, identify, excluded);
    return std::any_of(painted.begin(), painted.end(), [&](std::uint32_t id) {
        return std::find(admitted.begin(), admitted.end(), id) == admitted.end();
    });
}

}  // namespace helper::gnome
