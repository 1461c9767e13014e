// Naming a window's applications from its facts.
#include "platform/identity/resolver.h"

#include <algorithm>

namespace helper::platform::identity {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// systemd escapes every byte of a unit name that is not allowed there, the
// "-" of an application id among them, as \xNN.
std::string unescapeUnit(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            c = asciiLower(c);
            return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The ids one unit name (the last part of a cgroup path) stands for.
std::vector<std::string> idsOfUnit(std::string_view unit) {
    const bool scope = unit.ends_with(".scope");
    if (!scope && !unit.ends_with(".service")) return {};
    unit.remove_suffix(scope ? 6 : 8);
    if (unit.starts_with("snap.")) {
        unit.remove_prefix(5);
        std::size_t dot = unit.find('.');
        if (dot == 0 || dot == std::string_view::npos) return {};
        std::string name(unit.substr(0, dot));
        std::string_view app = unit.substr(dot + 1);
        if (scope) app = app.substr(0, app.rfind('-'));  // a scope ends in -RANDOM
        std::vector<std::string> ids;
        if (!app.empty()) ids.push_back(name + "_" + std::string(app));
        ids.push_back(name);
        return ids;
    }
    if (!unit.starts_with("app-")) return {};
    unit.remove_prefix(4);
    // A scope ends in -RANDOM, a service may end in @RANDOM.
    if (scope) {
        std::size_t dash = unit.rfind('-');
        if (dash == std::string_view::npos) return {};
        unit = unit.substr(0, dash);
    } else if (std::size_t at = unit.find('@'); at != std::string_view::npos) {
        unit = unit.substr(0, at);
    }
    // The launcher that started the unit may stand first.
    for (std::string_view launcher : {"gnome-", "kde-", "flatpak-", "xfce-", "sway-"})
        if (unit.starts_with(launcher) && unit.size() > launcher.size()) {
            unit.remove_prefix(launcher.size());
            break;
        }
    if (unit.empty()) return {};
    return {withoutDesktopSuffix(unescapeUnit(unit))};
}

const DesktopEntry* entryById(std::string_view id, const std::vector<DesktopEntry>& entries) {
    if (id.empty()) return nullptr;
    for (const DesktopEntry& e : entries)
        if (e.id == id) return &e;
    for (const DesktopEntry& e : entries)
        if (equalsIgnoringAsciiCase(e.id, id)) return &e;
    return nullptr;
}

// StartupWMClass equal to the class, then to the instance (ignoring case
// only where the backend folded them); else an entry id equal to the class
// ignoring case. The instance alone never names an id.
const DesktopEntry* entryByWmClass(const WindowFacts& facts,
                                   const std::vector<DesktopEntry>& entries) {
    for (const std::string* name : {&facts.wmClass, &facts.wmInstance})
        if (!name->empty())
            for (const DesktopEntry& e : entries)
                if (facts.wmClassFolded ? equalsIgnoringAsciiCase(e.startupWmClass, *name)
                                        : e.startupWmClass == *name)
                    return &e;
    if (facts.wmClass.empty()) return nullptr;
    for (const DesktopEntry& e : entries)
        if (equalsIgnoringAsciiCase(e.id, facts.wmClass)) return &e;
    return nullptr;
}

// A desktop id the window or its process points to, with its entry when
// this program sees one.
struct Candidate {
    std::string id;
    const DesktopEntry* entry = nullptr;
};

}  // namespace

std::string withoutDesktopSuffix(std::string_view id) {
    if (id.size() > kDesktopSuffix.size() && id.ends_with(kDesktopSuffix))
        id.remove_suffix(kDesktopSuffix.size());
    return std::string(id);
}

std::vector<std::string> unitDesktopIds(std::string_view cgroup) {
    // cgroup v2 has one line "0::/path"; under v1 the systemd hierarchy is
    // the "name=systemd" line.
    std::string_view path;
    for (std::string_view rest = cgroup; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::size_t colon = line.find(':');
        std::size_t second = colon == std::string_view::npos ? colon : line.find(':', colon + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(colon + 1, second - colon - 1);
        if (line.starts_with("0::") || controllers == "name=systemd") {
            path = line.substr(second + 1);
            if (line.starts_with("0::")) break;
        }
    }
    // The deepest unit that names an application: a service may hold
    // scopes of its own below it.
    while (!path.empty()) {
        std::size_t slash = path.rfind('/');
        std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (std::vector<std::string> ids = idsOfUnit(part); !ids.empty()) return ids;
        if (slash == std::string_view::npos) break;
        path = path.substr(0, slash);
    }
    return {};
}

std::string flatpakAppId(std::string_view info) {
    bool inApplication = false;
    while (!info.empty()) {
        std::size_t end = info.find('\n');
        std::string_view line = info.substr(0, end);
        info = end == std::string_view::npos ? std::string_view() : info.substr(end + 1);
        if (line.starts_with('[')) {
            inApplication = line == "[Application]";
        } else if (inApplication && line.starts_with("name=")) {
            std::string_view id = line.substr(5);
            while (!id.empty() && (id.back() == ' ' || id.back() == '\r')) id.remove_suffix(1);
            return std::string(id);
        }
    }
    return {};
}

WindowIdentity resolve(const WindowFacts& facts, const ProcessFacts* owner,
                       const ProcessFacts* claimed, const std::vector<DesktopEntry>& entries) {
    // The clues in the order they are trusted to name the window: its own
    // (one process may show windows of several applications, as a browser
    // and its web applications), then the process's.
    std::vector<Candidate> candidates;
    auto add = [&](std::string id, const DesktopEntry* entry) {
        if (id.empty()) return;
        for (const Candidate& c : candidates)
            if (c.id == id) return;
        candidates.push_back({std::move(id), entry});
    };
    auto byId = [&](const std::string& raw) {
        std::string id = withoutDesktopSuffix(raw);
        const DesktopEntry* entry = entryById(id, entries);
        add(entry ? entry->id : id, entry);
    };
    byId(facts.appId);
    byId(facts.compositorDesktopId);
    for (const std::string& id : facts.sandboxIds) byId(id);
    if (const DesktopEntry* e = entryByWmClass(facts, entries)) add(e->id, e);
    for (const ProcessFacts* p : {owner, claimed}) {
        if (!p) continue;
        if (p->launched) {
            const DesktopEntry* known = entryById(p->launched->id, entries);
            add(p->launched->id, known ? known : &*p->launched);
        }
        for (const std::string& id : unitDesktopIds(p->cgroup)) byId(id);
        byId(flatpakAppId(p->flatpakInfo));
    }

    WindowIdentity identity;
    identity.pid = facts.pid;
    auto named = std::find_if(candidates.begin(), candidates.end(),
                              [](const Candidate& c) { return c.entry; });
    const std::string command = owner ? owner->command : claimed ? claimed->command : "";
    std::string fallback = !facts.wmClass.empty() ? facts.wmClass : command;
    if (named != candidates.end()) {
        identity.bundleId = named->entry->id;
        identity.name = named->entry->name.empty() ? fallback : named->entry->name;
    } else {
        identity.name = fallback;
    }

    auto push = [&](std::string bundle, std::string name) {
        if (bundle.empty() && name.empty()) return;
        for (const capture::App& known : identity.all)
            if (known.bundleId == bundle && known.name == name) return;
        identity.all.push_back({std::move(bundle), std::move(name)});
    };
    const std::string bundle = identity.bundleId.value_or("");
    push(bundle, identity.name);
    for (const Candidate& c : candidates)
        push(c.id, c.entry && !c.entry->name.empty() ? c.entry->name : fallback);
    // The names the window and its processes go by, under the window's
    // bundle, so a rule on an empty bundle id matches no more windows; an
    // empty name is none (it would match a rule on an empty name).
    if (!facts.wmClass.empty()) push(bundle, facts.wmClass);
    for (const ProcessFacts* p : {owner, claimed})
        if (p && !p->command.empty()) push(bundle, p->command);
    return identity;
}

}  // namespace helper::platform::identity
