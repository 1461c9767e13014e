// Running applications on Linux: the process from /proc, its desktop entry
// from the XDG data directories through GLib's desktop-entry reader, and a
// per-process cache so a long-lived co-process reads each entry once.
#include "platform/apps.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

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

const std::vector<DesktopEntry>& desktopEntries() {
    static std::vector<DesktopEntry> entries;
    static std::optional<std::vector<long long>> stamps;
    std::vector<long long> now = folderStamps();
    if (stamps && *stamps == now) return entries;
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
    stamps = now;
    return entries;
}

bool anyHint(const WindowHints& hints) {
    return !hints.gtkApplicationId.empty() || !hints.wmInstance.empty() || !hints.wmClass.empty();
}

RunningApp identify(pid_t pid, const WindowHints& hints) {
    std::optional<DesktopEntry> entry;
    if (auto file = launchedDesktopFile(readFile("/proc/" + std::to_string(pid) + "/environ"), pid))
        entry = entryFromFile(*file);
    if (!entry) entry = matchDesktopEntry(hints, desktopEntries());
    RunningApp app{pid, std::nullopt, displayName(entry, hints, commandName(pid))};
    if (entry) app.bundleId = entry->id;
    return app;
}

struct CachedApp {
    unsigned long long started = 0;
    bool sawHints = false;
    RunningApp app;
};

constexpr size_t kCacheSweepSize = 256;

}  // namespace

std::optional<RunningApp> runningApplication(pid_t pid, const WindowHints& hints) {
    static std::mutex mutex;
    static std::map<pid_t, CachedApp> cache;
    if (pid <= 0) return std::nullopt;
    std::optional<unsigned long long> started = startTime(pid);
    if (!started) return std::nullopt;

    std::lock_guard lock(mutex);
    bool withHints = anyHint(hints);
    auto it = cache.find(pid);
    // An answer found without a window is refined once a window is known,
    // unless it already came from the process's own launch record.
    if (it != cache.end() && it->second.started == *started &&
        (it->second.sawHints || !withHints || it->second.app.bundleId))
        return it->second.app;

    if (cache.size() >= kCacheSweepSize) {
        for (auto entry = cache.begin(); entry != cache.end();)
            entry = startTime(entry->first) == entry->second.started ? std::next(entry)
                                                                     : cache.erase(entry);
    }
    RunningApp app = identify(pid, hints);
    cache[pid] = CachedApp{*started, withHints, app};
    return app;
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
