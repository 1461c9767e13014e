// Process facts from /proc and desktop entries through GLib's reader, with a
// per-process cache so a long-lived co-process reads each process once.
#include "platform/identity/lookup.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/app_identity.h"
#include "platform/x11/properties.h"

namespace helper::platform::identity {
namespace {

// Plain system calls: these files are read for every listed process. At
// most `limit` bytes: a cgroup path or an environment is far smaller.
std::string readFile(const std::string& path, std::size_t limit = 1 << 20) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text;
    struct stat st {};
    // /proc files report size 0; anything else must be a regular file, so
    // a FIFO planted in a sandbox's root cannot stall the read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return text;
    }
    char buffer[4096];
    for (ssize_t n; text.size() < limit && (n = read(fd, buffer, sizeof buffer)) > 0;)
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

std::mutex& lookupMutex() {
    static std::mutex mutex;
    return mutex;
}

// Under lookupMutex.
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
        if (id) entries.push_back(entryOf(info, withoutDesktopSuffix(id)));
    }
    g_list_free_full(all, g_object_unref);
    stamps = current;
    return entries;
}

struct Cached {
    unsigned long long started = 0;
    ProcessFacts facts;
};

constexpr size_t kCacheSweepSize = 256;

// Under lookupMutex.
std::optional<ProcessFacts> cachedProcessFacts(pid_t pid) {
    static std::map<pid_t, Cached> cache;
    if (pid <= 0) return std::nullopt;
    std::optional<unsigned long long> started = startTime(pid);
    if (!started) return std::nullopt;
    auto it = cache.find(pid);
    if (it != cache.end() && it->second.started == *started) return it->second.facts;
    if (cache.size() >= kCacheSweepSize) {
        for (auto entry = cache.begin(); entry != cache.end();)
            entry = startTime(entry->first) == entry->second.started ? std::next(entry)
                                                                     : cache.erase(entry);
    }
    const std::string dir = "/proc/" + std::to_string(pid);
    ProcessFacts facts;
    facts.pid = pid;
    facts.command = commandName(pid);
    if (auto file = launchedDesktopFile(readFile(dir + "/environ"), pid))
        facts.launched = entryFromFile(*file);
    facts.cgroup = readFile(dir + "/cgroup", 64 << 10);
    facts.flatpakInfo = readFile(dir + "/root/.flatpak-info", 64 << 10);
    // The process may have ended and its pid been reused while it was read.
    if (startTime(pid) != started) return std::nullopt;
    cache[pid] = {*started, facts};
    return facts;
}

}  // namespace

std::optional<ProcessFacts> processFacts(pid_t pid) {
    std::lock_guard lock(lookupMutex());
    return cachedProcessFacts(pid);
}

WindowIdentity identify(const WindowFacts& facts) {
    std::lock_guard lock(lookupMutex());
    std::optional<ProcessFacts> owner = cachedProcessFacts(facts.pid);
    std::optional<ProcessFacts> claimed;
    if (facts.claimedPid > 0 && facts.claimedPid != facts.pid)
        claimed = cachedProcessFacts(facts.claimedPid);
    return resolve(facts, owner ? &*owner : nullptr, claimed ? &*claimed : nullptr,
                   desktopEntries());
}

RunningApp runningApp(const WindowIdentity& identity) {
    return {identity.pid, identity.bundleId, identity.name};
}

}  // namespace helper::platform::identity
