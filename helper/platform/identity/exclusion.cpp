// Exclusion across a window's process and its transient-for chain.
#include "platform/identity/exclusion.h"

#include <map>
#include <optional>
#include <set>

namespace helper::platform::identity {
namespace {

void addOnce(std::vector<capture::App>& to, const std::vector<capture::App>& more) {
    for (const capture::App& app : more) {
        bool known = false;
        for (const capture::App& have : to)
            known = known || (have.bundleId == app.bundleId && have.name == app.name);
        if (!known) to.push_back(app);
    }
}

}  // namespace

std::vector<capture::App> judgedIdentities(const std::vector<JudgedWindow>& windows,
                                           std::size_t index) {
    std::vector<capture::App> out;
    if (index >= windows.size()) return out;
    std::map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (!windows[i].key.empty()) byKey.emplace(windows[i].key, i);
    std::set<std::size_t> seen;
    std::set<pid_t> processes;
    // Up the chain; a chain that loops back ends where it was before.
    for (std::optional<std::size_t> at = index; at && seen.insert(*at).second;) {
        const JudgedWindow& w = windows[*at];
        addOnce(out, w.identities);
        if (w.pid > 0 && processes.insert(w.pid).second)
            for (const JudgedWindow& other : windows)
                if (other.pid == w.pid) addOnce(out, other.identities);
        auto parent = w.transientFor.empty() ? byKey.end() : byKey.find(w.transientFor);
        at = parent == byKey.end() ? std::nullopt : std::optional<std::size_t>(parent->second);
    }
    return out;
}

std::vector<bool> leftOut(const std::vector<JudgedWindow>& windows,
                          const capture::Excluded& excluded) {
    std::vector<bool> out(windows.size(), false);
    if (!excluded) return out;
    // Judged once per window and once per process.
    std::vector<bool> own(windows.size(), false);
    std::set<pid_t> excludedProcesses;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        for (const capture::App& app : windows[i].identities) own[i] = own[i] || excluded(app);
        if (own[i] && windows[i].pid > 0) excludedProcesses.insert(windows[i].pid);
    }
    std::map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (!windows[i].key.empty()) byKey.emplace(windows[i].key, i);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        std::set<std::size_t> seen;
        for (std::optional<std::size_t> at = i; at && seen.insert(*at).second;) {
            const JudgedWindow& w = windows[*at];
            if (own[*at] || (w.pid > 0 && excludedProcesses.count(w.pid))) {
                out[i] = true;
                break;
            }
            auto parent = w.transientFor.empty() ? byKey.end() : byKey.find(w.transientFor);
            at = parent == byKey.end() ? std::nullopt : std::optional<std::size_t>(parent->second);
        }
    }
    return out;
}

}  // namespace helper::platform::identity
