// Running applications: the process name only, until desktop entries are read.
#include "platform/apps.h"

#include <fstream>

namespace helper::platform {

std::optional<RunningApp> runningApplication(pid_t pid, xcb_window_t window) {
    (void)window;
    if (pid <= 0) return std::nullopt;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name)) return std::nullopt;
    return RunningApp{pid, std::nullopt, name};
}

}  // namespace helper::platform
