// Running applications on Linux: the process from /proc, its desktop entry
// from the window's own hints or the process's launch record through GLib's
// desktop-entry reader, and a per-process cache of what belongs to the
// process alone, so a long-lived co-process reads each launch record once.
#include "platform/apps.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/app_identity.h"
#include "platform/x11/properties.h"
#include "platform/x11/window_owner.h"

namespace helper::platform {
namespace {

// Plain system calls: these files are read for every listed window.
std::string readFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks
// since boot. Together with the pid it names one process, even after the
// pid has been reused. Nothing when the process does not exist.
std::optional<unsigned long long> startTime(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t nameEnd = stat.rfind(')');  // the command name may hold spaces and parentheses
    if (nameEnd == std::string::npos) return std::nullopt;
    // The fields after the name are separated by single spaces: walk to 22.
    size_t at = nameEnd + 1;
    for (int field = 3; field <= 22; ++field) {
        at = stat.find(' ', at);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
    char* end = nullptr;
    unsigned long long ticks = std::strtoull(stat.c_str() + at, &end, 10);
    if (end == stat.c_str() + at) return std::nullopt;
    return ticks;
}

std::string commandName(pid_t pid) {
    std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return x11::validUtf8(comm);
}

std::vector<std::string> dataDirs() {
    std::vector<std::string> dirs = {g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) dirs.push_back(*dir);
    return dirs;
}

std::string text(const char* value) {
    return value ? x11::validUtf8(value) : std::string();
}

DesktopEntry entryOf(GDesktopAppInfo* info, std::string id) {
    return {std::move(id), text(g_desktop_app_info_get_startup_wm_class(info)),
            text(g_app_info_get_name(G_APP_INFO(info)))};
}

std::optional<DesktopEntry> entryFromFile(const std::string& path) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (!info) return std::nullopt;
    DesktopEntry entry = entryOf(info, desktopIdForPath(path, dataDirs()));
    g_object_unref(info);
    return entry;
}

// Modification times of every "applications" folder: adding or removing a
// desktop file changes them, so the entry list is re-read only then.
std::vector<long long> folderStamps() {
    std::vector<long long> stamps;
    for (const std::string& dir : dataDirs()) {
        struct stat st {};
        std::string folder = dir + "/applications";
        stamps.push_back(stat(folder.c_str(), &st) == 0
                             ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec
                             : -1);
    }
    return stamps;
}

bool anyHint(const WindowHints& hints) {
    return !hints.gtkApplicationId.empty() || !hints.wmInstance.empty() || !hints.wmClass.empty();
}

const std::vector<DesktopEntry>& desktopEntries() {
    static std::vector<DesktopEntry> entries;
    static std::optional<std::vector<long long>> stamps;
    static std::chrono::steady_clock::time_point checked;
    // A picture of thousands of windows asks for each: the folders are
    // looked at again only after a pause, not once per window.
    auto now = std::chrono::steady_clock::now();
    if (stamps && now - checked < std::chrono::milliseconds(20)) return entries;
    checked = now;
    std::vector<long long> current = folderStamps();
    if (stamps && *stamps == current) return entries;
    entries.clear();
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
        auto* info = G_DESKTOP_APP_INFO(item->data);
        const char* id = g_app_info_get_id(G_APP_INFO(info));
        if (!id) continue;
        std::string bare = id;
        if (bare.ends_with(".desktop")) bare.resize(bare.size() - 8);
        entries.push_back(entryOf(info, bare));
    }
    g_list_free_full(all, g_object_unref);
    stamps = current;
    return entries;
}

// What belongs to a process whatever window it shows: its launch record
// and command name. One process (pid + start time) keeps them for life.
struct ProcessFacts {
    unsigned long long started = 0;
    std::optional<DesktopEntry> launched;
    std::string command;
};

constexpr size_t kCacheSweepSize = 256;

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// Under cacheMutex. Nothing when no such process runs.
std::optional<ProcessFacts> processFacts(pid_t pid) {
    static std::map<pid_t, ProcessFacts> cache;
    if (pid <= 0) return std::nullopt;
    std::optional<unsigned long long> started = startTime(pid);
    if (!started) return std::nullopt;
    auto it = cache.find(pid);
    if (it != cache.end() && it->second.started == *started) return it->second;
    if (cache.size() >= kCacheSweepSize) {
        for (auto entry = cache.begin(); entry != cache.end();)
            entry = startTime(entry->first) == entry->second.started ? std::next(entry)
                                                                     : cache.erase(entry);
    }
    ProcessFacts facts{*started, std::nullopt, commandName(pid)};
    if (auto file = launchedDesktopFile(readFile("/proc/" + std::to_string(pid) + "/environ"), pid))
        facts.launched = entryFromFile(*file);
    cache[pid] = facts;
    return facts;
}

RunningApp named(pid_t pid, const std::optional<DesktopEntry>& entry, const WindowHints& hints,
                 const std::string& command) {
    RunningApp app{pid, std::nullopt, displayName(entry, hints, command)};
    if (entry) app.bundleId = entry->id;
    return app;
}

// The process as one window names it: the window's own hints first, then
// the process's launch record.
RunningApp asWindowNamesIt(pid_t pid, const ProcessFacts& facts, const WindowHints& hints) {
    std::optional<DesktopEntry> entry;
    if (anyHint(hints)) entry = matchDesktopEntry(hints, desktopEntries());
    if (!entry) entry = facts.launched;
    return named(pid, entry, hints, facts.command);
}

}  // namespace

std::optional<RunningApp> runningApplication(pid_t pid, const WindowHints& hints) {
    std::lock_guard lock(cacheMutex());
    std::optional<ProcessFacts> facts = processFacts(pid);
    if (!facts) return std::nullopt;
    return asWindowNamesIt(pid, *facts, hints);
}

std::vector<RunningApp> windowApplications(std::optional<pid_t> pid,
                                           std::optional<pid_t> claimedPid,
                                           const WindowHints& hints) {
    std::vector<RunningApp> apps;
    auto add = [&](RunningApp app) {
        if (!app.bundleId && (!app.localizedName || app.localizedName->empty())) return;
        for (const RunningApp& known : apps)
            if (known.bundleId == app.bundleId && known.localizedName == app.localizedName) return;
        apps.push_back(std::move(app));
    };
    std::lock_guard lock(cacheMutex());
    std::vector<std::pair<pid_t, ProcessFacts>> processes;
    for (std::optional<pid_t> p : {pid, claimedPid})
        if (p && (processes.empty() || processes.front().first != *p))
            if (std::optional<ProcessFacts> facts = processFacts(*p))
                processes.emplace_back(*p, std::move(*facts));
    for (const auto& [p, facts] : processes) add(asWindowNamesIt(p, facts, hints));
    for (const auto& [p, facts] : processes) add(named(p, facts.launched, {}, facts.command));
    if (anyHint(hints)) {
        std::optional<DesktopEntry> entry = matchDesktopEntry(hints, desktopEntries());
        add(named(processes.empty() ? 0 : processes.front().first, entry, hints, ""));
    }
    return apps;
}

std::optional<RunningApp> runningApplication(pid_t pid, xcb_window_t window) {
    WindowHints hints;
    if (xcb_connection_t* conn = window ? x11::connection() : nullptr) {
        x11::Atoms atoms = x11::atoms();
        hints = x11::collectOwner(conn, x11::requestOwner(conn, window, atoms), atoms).hints;
    }
    return runningApplication(pid, hints);
}

std::optional<pid_t> windowOwnerPid(xcb_window_t window) {
    xcb_connection_t* conn = window ? x11::connection() : nullptr;
    if (!conn) return std::nullopt;
    x11::Atoms atoms = x11::atoms();
    return x11::collectOwner(conn, x11::requestOwner(conn, window, atoms), atoms).pid;
}

}  // namespace helper::platform
