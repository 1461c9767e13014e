// The window-list report of KWin's script, read as plain data.
#include "platform/kwin/snapshot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace helper::kwin {
namespace {

using nlohmann::json;

std::string text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& object, const char* key, bool fallback = false) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

double number(const json& object, const char* key, double fallback = 0) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

int integer(const json& object, const char* key) {
    double v = number(object, key);
    return v > -1e9 && v < 1e9 ? static_cast<int>(v) : 0;
}

// [x, y, width, height]; KWin's geometry is real-valued, the pixels whole.
std::optional<Box> box(const json& value) {
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const json& v : value)
        if (!v.is_number() || v.get<double>() < -1e6 || v.get<double>() > 1e6) return std::nullopt;
    return Box{static_cast<int>(value[0].get<double>()), static_cast<int>(value[1].get<double>()),
               static_cast<int>(value[2].get<double>()), static_cast<int>(value[3].get<double>())};
}

}  // namespace

bool intersects(const Box& a, const Box& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
           b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::variant<Snapshot, std::string> parseSnapshot(std::string_view report) {
    json root = json::parse(report, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object() || !root.contains("windows") || !root["windows"].is_array() ||
        !root.contains("screens") || !root["screens"].is_array())
        return std::string("KWin's window-list script sent no window list");
    Snapshot snapshot;
    for (const json& s : root["screens"])
        if (auto b = box(s)) snapshot.screens.push_back(*b);
    for (const json& w : root["windows"]) {
        if (!w.is_object()) continue;
        KWinWindow window;
        window.uuid = text(w, "id");
        auto frame = w.find("frame");
        if (window.uuid.empty() || frame == w.end() || !box(*frame)) continue;
        window.frame = *box(*frame);
        window.pid = static_cast<pid_t>(integer(w, "pid"));
        window.caption = text(w, "caption");
        window.desktopFileName = text(w, "desktopFileName");
        window.resourceClass = text(w, "resourceClass");
        window.resourceName = text(w, "resourceName");
        window.transientFor = text(w, "transientFor");
        window.xwayland = flag(w, "xwayland");
        window.stackingOrder = integer(w, "stackingOrder");
        window.opacity = std::clamp(number(w, "opacity", 1.0), 0.0, 1.0);
        window.minimized = flag(w, "minimized");
        window.hidden = flag(w, "hidden");
        window.onCurrentDesktop = flag(w, "onCurrentDesktop", true);
        window.desktopWindow = flag(w, "desktopWindow");
        window.ordinary = flag(w, "ordinary", true);
        snapshot.windows.push_back(std::move(window));
    }
    // The script lists in KWin's stacking order already; sorting keeps that
    // true whatever order a KWin version hands its list out in.
    std::stable_sort(
        snapshot.windows.begin(), snapshot.windows.end(),
        [](const KWinWindow& a, const KWinWindow& b) { return a.stackingOrder < b.stackingOrder; });
    if (std::string active = text(root, "active"); !active.empty()) snapshot.activeUuid = active;
    return snapshot;
}

std::uint32_t windowNumber(std::string_view uuid) {
    if (uuid.starts_with('{')) uuid.remove_prefix(1);
    if (uuid.size() < 9 || uuid[8] != '-') return 0;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(uuid.data(), uuid.data() + 8, value, 16);
    if (error != std::errc() || end != uuid.data() + 8) return 0;
    return value;
}

bool shown(const KWinWindow& w) {
    return !w.minimized && !w.hidden && w.onCurrentDesktop && w.frame.width > 0 &&
           w.frame.height > 0;
}

std::vector<platform::WindowRecord> windowRecords(const Snapshot& snapshot) {
    std::vector<platform::WindowRecord> records;
    for (auto it = snapshot.windows.rbegin(); it != snapshot.windows.rend(); ++it) {
        const KWinWindow& w = *it;
        if (!shown(w) || w.desktopWindow) continue;
        if (std::none_of(snapshot.screens.begin(), snapshot.screens.end(),
                         [&](const Box& s) { return intersects(w.frame, s); }))
            continue;
        platform::WindowRecord record;
        record.layer = w.ordinary ? 0 : 1;
        if (w.pid > 0) record.ownerPid = w.pid;
        record.name = w.caption;
        record.bounds =
            platform::Rect{static_cast<double>(w.frame.x), static_cast<double>(w.frame.y),
                           static_cast<double>(w.frame.width), static_cast<double>(w.frame.height)};
        record.number = windowNumber(w.uuid);
        record.alpha = w.opacity;
        record.hints.gtkApplicationId = w.desktopFileName;
        record.hints.wmClass = w.resourceClass;
        record.hints.wmInstance = w.resourceName;
        record.hints.classFolded = true;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<KWinWindow> composition(const Snapshot& snapshot, const Box& screen,
                                    const std::function<bool(const KWinWindow&)>& excluded) {
    std::vector<KWinWindow> chosen;
    for (const KWinWindow& w : snapshot.windows)
        if (shown(w) && intersects(w.frame, screen) && !(excluded && excluded(w)))
            chosen.push_back(w);
    return chosen;
}

}  // namespace helper::kwin
