// KWin window facts for the resolver, and the identities each window has
// been seen with.
#include "platform/kwin/identity.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/identity/lookup.h"

namespace helper::kwin {
namespace {

namespace id = platform::identity;

// At most this many identities are kept per window: one that cycles
// through more names than that keeps its first ones.
constexpr std::size_t kRememberedPerWindow = 32;

// Identities by window uuid; windows no longer listed are forgotten.
struct Memory {
    std::mutex mutex;
    std::map<std::string, std::vector<capture::App>> byUuid;
};

Memory& memory() {
    static Memory m;
    return m;
}

void addOnce(std::vector<capture::App>& to, const std::vector<capture::App>& more) {
    for (const capture::App& app : more) {
        if (to.size() >= kRememberedPerWindow) return;
        bool known = false;
        for (const capture::App& have : to)
            known = known || (have.bundleId == app.bundleId && have.name == app.name);
        if (!known) to.push_back(app);
    }
}

}  // namespace

id::WindowFacts factsOf(const KWinWindow& w) {
    id::WindowFacts facts;
    facts.key = w.uuid;
    facts.pid = w.pid > 0 ? w.pid : 0;
    // KWin's desktopFileName is the Wayland app id (or, for an X11 client,
    // the one it matched); it lower-cases WM_CLASS.
    if (w.xwayland)
        facts.compositorDesktopId = w.desktopFileName;
    else
        facts.appId = w.desktopFileName;
    facts.wmClass = w.resourceClass;
    facts.wmInstance = w.resourceName;
    facts.wmClassFolded = true;
    facts.xwayland = w.xwayland;
    facts.transientFor = w.transientFor;
    return facts;
}

std::optional<platform::RunningApp> applicationOf(const KWinWindow& window) {
    id::WindowIdentity found = id::identify(factsOf(window));
    if (found.all.empty()) return std::nullopt;
    return id::runningApp(found);
}

std::vector<id::JudgedWindow> judgedWindows(const Snapshot& snapshot) {
    std::vector<id::JudgedWindow> judged;
    for (const KWinWindow& w : snapshot.windows)
        judged.push_back(
            {w.uuid, w.pid > 0 ? w.pid : 0, w.transientFor, id::identify(factsOf(w)).all});
    Memory& m = memory();
    std::lock_guard lock(m.mutex);
    std::map<std::string, std::vector<capture::App>> kept;
    for (id::JudgedWindow& w : judged) {
        std::vector<capture::App>& seen = kept[w.key];
        if (auto it = m.byUuid.find(w.key); it != m.byUuid.end()) seen = std::move(it->second);
        addOnce(seen, w.identities);
        addOnce(w.identities, seen);
    }
    m.byUuid = std::move(kept);
    return judged;
}

void remember(const std::vector<KWinWindow>& changed) {
    std::vector<std::pair<std::string, std::vector<capture::App>>> found;
    for (const KWinWindow& w : changed) found.emplace_back(w.uuid, id::identify(factsOf(w)).all);
    Memory& m = memory();
    std::lock_guard lock(m.mutex);
    for (const auto& [uuid, identities] : found) addOnce(m.byUuid[uuid], identities);
}

std::function<bool(const KWinWindow&)> exclusionOf(const Snapshot& snapshot,
                                                   const capture::Excluded& excluded) {
    if (!excluded) return {};
    std::vector<id::JudgedWindow> judged = judgedWindows(snapshot);
    std::vector<bool> out = id::leftOut(judged, excluded);
    auto uuids = std::make_shared<std::set<std::string>>();
    for (std::size_t i = 0; i < judged.size(); ++i)
        if (out[i]) uuids->insert(judged[i].key);
    // A window the snapshot does not hold (listed a moment earlier) is
    // judged by nothing known: it goes too.
    auto listed = std::make_shared<std::set<std::string>>();
    for (const KWinWindow& w : snapshot.windows) listed->insert(w.uuid);
    return [uuids, listed](const KWinWindow& w) {
        return uuids->count(w.uuid) > 0 || listed->count(w.uuid) == 0;
    };
}

}  // namespace helper::kwin
