// Running applications on Linux: every question goes through the one
// identity resolver (platform/identity/), so X11 and every Wayland backend
// name a process's applications the same way.
#include "platform/apps.h"

#include "platform/identity/lookup.h"
#include "platform/x11/properties.h"
#include "platform/x11/window_owner.h"

namespace helper::platform {
namespace {

identity::WindowFacts factsOf(pid_t pid, std::optional<pid_t> claimedPid,
                              const WindowHints& hints) {
    identity::WindowFacts facts;
    facts.pid = pid;
    facts.claimedPid = claimedPid.value_or(0);
    facts.appId = hints.gtkApplicationId;
    facts.wmClass = hints.wmClass;
    facts.wmInstance = hints.wmInstance;
    facts.wmClassFolded = hints.classFolded;
    return facts;
}

}  // namespace

std::optional<RunningApp> runningApplication(pid_t pid, const WindowHints& hints) {
    if (!identity::processFacts(pid)) return std::nullopt;
    return identity::runningApp(identity::identify(factsOf(pid, std::nullopt, hints)));
}

std::vector<RunningApp> windowApplications(std::optional<pid_t> pid,
                                           std::optional<pid_t> claimedPid,
                                           const WindowHints& hints) {
    identity::WindowIdentity found =
        identity::identify(factsOf(pid.value_or(0), claimedPid, hints));
    std::vector<RunningApp> apps;
    for (const capture::App& app : found.all)
        apps.push_back(
            {found.pid,
             app.bundleId.empty() ? std::nullopt : std::optional<std::string>(app.bundleId),
             app.name});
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
