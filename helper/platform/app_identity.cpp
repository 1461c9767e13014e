// Launch records and desktop ids of desktop-file paths.
#include "platform/app_identity.h"

#include "platform/identity/resolver.h"

#include <algorithm>

namespace helper::platform {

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
            return identity::withoutDesktopSuffix(relative);
        }
    }
    size_t slash = path.rfind('/');
    return identity::withoutDesktopSuffix(slash == std::string::npos ? path
                                                                     : path.substr(slash + 1));
}

}  // namespace helper::platform
