// Rules over GNOME Shell's window list.
#include "platform/gnome/shell_windows.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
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

// Sanity bounds on what the extension may report.
constexpr std::size_t kMaxJsonBytes = 8 << 20;
constexpr std::size_t kMaxWindows = 4096;
constexpr std::size_t kMaxMonitors = 64;

using Json = nlohmann::json;

// Typed reads of one member; false when it is missing or of another type.
template <class T>
bool read(const Json& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end()) return false;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
        out = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->get<std::string>();
    } else {
        if (!it->is_number_integer()) return false;
        auto value = it->get<std::int64_t>();
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(value);
    }
    return true;
}

// Four integers from `parts`, starting at `first`, as x, y, width, height.
bool rectFrom(const Json& parts, std::size_t first, ShellRect& rect) {
    if (!parts.is_array() || parts.size() < first + 4) return false;
    int* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& part = parts[first + i];
        if (!part.is_number_integer()) return false;
        auto value = part.get<std::int64_t>();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return false;
        *fields[i] = static_cast<int>(value);
    }
    return true;
}

bool readRect(const Json& object, const char* key, ShellRect& rect) {
    auto it = object.find(key);
    return it != object.end() && it->size() == 4 && rectFrom(*it, 0, rect);
}

std::optional<ShellWindow> windowFromJson(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    ShellWindow w;
    bool ok = read(record, "id", w.id) && read(record, "pid", w.pid) &&
              read(record, "appId", w.appId) && read(record, "appName", w.appName) &&
              read(record, "gtkAppId", w.gtkAppId) && read(record, "wmClass", w.wmClass) &&
              read(record, "wmInstance", w.wmInstance) &&
              read(record, "sandboxedAppId", w.sandboxedAppId) && read(record, "title", w.title) &&
              readRect(record, "frame", w.frame) && readRect(record, "actor", w.actor) &&
              read(record, "type", w.type) && read(record, "focus", w.focus) &&
              read(record, "minimized", w.minimized) && read(record, "shown", w.shown) &&
              read(record, "workspace", w.workspace) && read(record, "monitor", w.monitor) &&
              read(record, "xwayland", w.xwayland) && read(record, "transientFor", w.transientFor);
    if (!ok) return std::nullopt;
    return w;
}

std::optional<std::vector<ShellWindow>> windowsFromJson(const Json& object) {
    auto it = object.find("windows");
    if (it == object.end() || !it->is_array() || it->size() > kMaxWindows) return std::nullopt;
    std::vector<ShellWindow> windows;
    for (const Json& record : *it) {
        auto window = windowFromJson(record);
        if (!window) return std::nullopt;
        windows.push_back(std::move(*window));
    }
    return windows;
}

Json parsed(std::string_view text) {
    if (text.size() > kMaxJsonBytes) return Json();
    Json object = Json::parse(text.begin(), text.end(), nullptr, false);
    return object.is_object() ? object : Json();
}

}  // namespace

std::optional<ShellListing> listingFromJson(std::string_view text) {
    Json object = parsed(text);
    if (!object.is_object()) return std::nullopt;
    ShellListing listing;
    auto windows = windowsFromJson(object);
    auto monitors = object.find("monitors");
    if (!windows || monitors == object.end() || !monitors->is_array() ||
        monitors->size() > kMaxMonitors || !read(object, "primary", listing.primary))
        return std::nullopt;
    listing.windows = std::move(*windows);
    for (const Json& m : *monitors) {
        ShellMonitor monitor;
        if (!m.is_array() || m.size() != 5 || !rectFrom(m, 0, monitor.rect) || !m[4].is_number())
            return std::nullopt;
        monitor.scale = m[4].get<double>();
        listing.monitors.push_back(monitor);
    }
    if (listing.primary < 0 || static_cast<std::size_t>(listing.primary) >= listing.monitors.size())
        listing.primary = 0;
    return listing;
}

std::optional<PaintedWindows> paintedFromJson(std::string_view text) {
    Json object = parsed(text);
    if (!object.is_object()) return std::nullopt;
    PaintedWindows result;
    auto windows = windowsFromJson(object);
    if (!windows) return std::nullopt;
    result.windows = std::move(*windows);
    if (auto painted = object.find("painted"); painted != object.end()) {
        if (!painted->is_array() || painted->size() > kMaxWindows) return std::nullopt;
        for (const Json& id : *painted) {
            if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX)
                return std::nullopt;
            result.painted.push_back(static_cast<std::uint32_t>(id.get<std::uint64_t>()));
        }
    }
    return result;
}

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
    record.hints = {window.gtkAppId, window.wmInstance, window.wmClass};
    return record;
}

const ShellWindow* focusedWindow(const ShellListing& listing) {
    // Should several windows claim the focus, the lowest in the stack wins, since the list runs
    // bottom to top.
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
