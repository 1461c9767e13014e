// Window identities for the exclusion rules.
#include "platform/kwin/identity.h"

#include <gio/gdesktopappinfo.h>

#include <memory>

namespace helper::kwin {
namespace {

platform::WindowHints hintsOf(const KWinWindow& w) {
    return {w.desktopFileName, w.resourceName, w.resourceClass};
}

// The Name of the desktop entry `id`, empty when there is no such entry.
std::string entryName(const std::string& id) {
    std::string file = id + ".desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new(file.c_str());
    if (!info) return {};
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    std::string result = name ? name : "";
    g_object_unref(info);
    return result;
}

}  // namespace

std::optional<platform::RunningApp> applicationOf(const KWinWindow& window) {
    if (window.pid <= 0) return std::nullopt;
    return platform::runningApplication(window.pid, hintsOf(window));
}

std::vector<capture::App> identitiesOf(const KWinWindow& window) {
    std::vector<capture::App> identities;
    if (auto app = applicationOf(window))
        identities.push_back({app->bundleId.value_or(""), app->localizedName.value_or("")});
    const std::string& id = window.desktopFileName;
    if (!id.empty() && (identities.empty() || identities.front().bundleId != id))
        identities.push_back({id, entryName(id)});
    return identities;
}

std::function<bool(const KWinWindow&)> exclusionOf(const Snapshot& snapshot,
                                                   const capture::Excluded& excluded) {
    if (!excluded) return {};
    auto pids = std::make_shared<std::set<pid_t>>();
    auto uuids = std::make_shared<std::set<std::string>>();
    for (const KWinWindow& w : snapshot.windows) {
        for (const capture::App& app : identitiesOf(w)) {
            if (!excluded(app)) continue;
            uuids->insert(w.uuid);
            if (w.pid > 0) pids->insert(w.pid);
        }
    }
    return [pids, uuids](const KWinWindow& w) {
        return (w.pid > 0 && pids->count(w.pid)) || uuids->count(w.uuid);
    };
}

}  // namespace helper::kwin
