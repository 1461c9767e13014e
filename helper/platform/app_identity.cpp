// Desktop-entry matching and display names.
#include "platform/app_identity.h"

#include <algorithm>

namespace helper::platform {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string withoutSuffix(std::string id) {
    if (id.size() > kDesktopSuffix.size() && id.ends_with(kDesktopSuffix))
        id.resize(id.size() - kDesktopSuffix.size());
    return id;
}

}  // namespace

std::optional<std::string> launchedDesktopFile(std::string_view environment, pid_t pid) {
    std::optional<std::string> file, launchedPid;
    while (!environment.empty()) {
        size_t end = environment.find('\0');
        std::string_view entry = environment.substr(0, end);
        if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE="))
            file = std::string(entry.substr(entry.find('=') + 1));
        else if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedPid = std::string(entry.substr(entry.find('=') + 1));
        if (end == std::string_view::npos) break;
        environment.remove_prefix(end + 1);
    }
    if (!file || file->empty()) return std::nullopt;
    if (launchedPid && *launchedPid != std::to_string(pid)) return std::nullopt;
    return file;
}

std::string desktopIdForPath(const std::string& path, const std::vector<std::string>& dataDirs) {
    for (std::string dir : dataDirs) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::string prefix = dir + "/applications/";
        if (path.size() > prefix.size() && path.starts_with(prefix)) {
            std::string relative = path.substr(prefix.size());
            std::replace(relative.begin(), relative.end(), '/', '-');
            return withoutSuffix(relative);
        }
    }
    size_t slash = path.rfind('/');
    return withoutSuffix(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::optional<DesktopEntry> matchDesktopEntry(const WindowHints& hints,
                                              const std::vector<DesktopEntry>& entries) {
    auto find = [&](auto&& predicate) -> std::optional<DesktopEntry> {
        auto it = std::find_if(entries.begin(), entries.end(), predicate);
        if (it == entries.end()) return std::nullopt;
        return *it;
    };
    if (!hints.gtkApplicationId.empty())
        if (auto e = find([&](const DesktopEntry& d) { return d.id == hints.gtkApplicationId; }))
            return e;
    for (const std::string* wmName : {&hints.wmClass, &hints.wmInstance}) {
        if (wmName->empty()) continue;
        if (auto e = find([&](const DesktopEntry& d) { return d.startupWmClass == *wmName; }))
            return e;
    }
    if (!hints.wmClass.empty())
        return find(
            [&](const DesktopEntry& d) { return equalsIgnoringAsciiCase(d.id, hints.wmClass); });
    return std::nullopt;
}

std::string displayName(const std::optional<DesktopEntry>& entry, const WindowHints& hints,
                        const std::string& command) {
    if (entry && !entry->name.empty()) return entry->name;
    if (!hints.wmClass.empty()) return hints.wmClass;
    return command;
}

}  // namespace helper::platform
