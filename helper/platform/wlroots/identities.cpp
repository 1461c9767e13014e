// sway's windows through the shared resolver.
#include "platform/wlroots/identities.h"

#include <algorithm>
#include <vector>

#include "platform/identity/exclusion.h"
#include "platform/identity/lookup.h"

namespace helper::wlroots {
namespace {

// X windows and sway's containers are numbered apart, so the two kinds get
// keys of their own.
std::string keyOf(bool xWindow, long number) {
    // Appended rather than "x" + ...: GCC 12 warns falsely (-Wrestrict) there.
    std::string key = xWindow ? "x" : "c";
    return key += std::to_string(number);
}

std::string keyOf(const Window& w) {
    return keyOf(w.xWindow.has_value(), windowNumber(w));
}

bool anyExcluded(const std::vector<capture::App>& apps, const capture::Excluded& excluded) {
    return std::any_of(apps.begin(), apps.end(),
                       [&](const capture::App& a) { return excluded(a); });
}

}  // namespace

platform::identity::WindowFacts factsOf(const Window& w) {
    platform::identity::WindowFacts facts;
    facts.key = keyOf(w);
    facts.pid = w.pid;
    facts.appId = w.appId;
    facts.wmClass = w.wmClass;
    facts.wmInstance = w.wmInstance;
    facts.xwayland = w.xwayland;
    if (w.transientFor) facts.transientFor = keyOf(true, *w.transientFor);
    return facts;
}

platform::identity::WindowIdentity identityOf(const Window& w) {
    return platform::identity::identify(factsOf(w));
}

void LeftOut::judge(const Tree& tree) {
    if (!excluded_) return;
    std::vector<platform::identity::JudgedWindow> judged;
    for (const Window& w : tree.windows) {
        platform::identity::WindowFacts facts = factsOf(w);
        std::vector<capture::App> own = platform::identity::identify(facts).all;
        if (w.pid > 0 && anyExcluded(own, excluded_)) pids_.insert(w.pid);
        judged.push_back({facts.key, w.pid, facts.transientFor, std::move(own)});
    }
    std::vector<bool> left = platform::identity::leftOut(judged, excluded_);
    for (std::size_t i = 0; i < judged.size(); ++i)
        if (left[i]) keys_.insert(judged[i].key);
}

bool LeftOut::operator()(const Window& w) const {
    if (!excluded_) return false;
    if (keys_.count(keyOf(w)) || (w.pid > 0 && pids_.count(w.pid))) return true;
    return anyExcluded(identityOf(w).all, excluded_);
}

std::map<pid_t, capture::App> processIdentities(const Tree& tree) {
    std::map<pid_t, capture::App> chosen;
    for (const Window& w : tree.windows) {
        if (w.pid <= 0) continue;
        auto it = chosen.find(w.pid);
        if (it != chosen.end() && !it->second.bundleId.empty()) continue;
        platform::identity::WindowIdentity id = identityOf(w);
        if (it == chosen.end() || id.bundleId) chosen[w.pid] = {id.bundleId.value_or(""), id.name};
    }
    return chosen;
}

}  // namespace helper::wlroots
