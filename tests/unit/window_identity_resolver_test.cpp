// The one resolver: which desktop entry and name a window's facts give, every
// identity a rule may match, the unit and sandbox records of a process, and
// exclusion across a process and a transient-for chain.
#include <gtest/gtest.h>

#include <string>

#include "platform/identity/exclusion.h"
#include "platform/identity/resolver.h"

using helper::capture::App;
using namespace helper::platform::identity;

namespace {

const std::vector<DesktopEntry> kEntries = {
    {"org.example.Editor", "", "Editor"},
    {"term", "XTerm", "Terminal"},
    {"navigator-app", "Navigator", "Web"},
    {"firefox-esr", "", "Firefox ESR"},
    {"Calc", "", "Calculator"},
    {"lab.lower", "", "Lab Lower"},
    {"org.gimp.GIMP", "", "GIMP"},
};

WindowFacts hinted(std::string appId, std::string instance, std::string wmClass) {
    WindowFacts f;
    f.appId = std::move(appId);
    f.wmInstance = std::move(instance);
    f.wmClass = std::move(wmClass);
    return f;
}

bool has(const WindowIdentity& id, const std::string& bundle, const std::string& name) {
    for (const App& app : id.all)
        if (app.bundleId == bundle && app.name == name) return true;
    return false;
}

}  // namespace

TEST(IdentityResolver, TheWindowsOwnCluesChooseTheEntryInOrder) {
    WindowFacts folded = hinted("", "xterm", "xterm");
    folded.wmClassFolded = true;
    WindowFacts compositor = hinted("", "", "");
    compositor.compositorDesktopId = "lab.lower.desktop";
    struct Case {
        const char* what;
        WindowFacts facts;
        std::optional<std::string> bundle;
        std::string name;
    } cases[] = {
        {"app id first", hinted("org.example.Editor", "term", "XTerm"), "org.example.Editor",
         "Editor"},
        {"unknown app id: next clue", hinted("org.example.Missing", "xterm", "XTerm"), "term",
         "Terminal"},
        {"app id with .desktop", hinted("lab.lower.desktop", "", ""), "lab.lower", "Lab Lower"},
        {"app id in another case", hinted("LAB.LOWER", "", ""), "lab.lower", "Lab Lower"},
        {"compositor's id with .desktop", compositor, "lab.lower", "Lab Lower"},
        {"StartupWMClass = class", hinted("", "xterm", "XTerm"), "term", "Terminal"},
        {"StartupWMClass = instance", hinted("", "Navigator", "firefox-esr"), "navigator-app",
         "Web"},
        {"id = class, any case", hinted("", "x", "Firefox-ESR"), "firefox-esr", "Firefox ESR"},
        {"id = class", hinted("", "calc", "CALC"), "Calc", "Calculator"},
        {"the instance never names an id", hinted("", "firefox-esr", "Other"), std::nullopt,
         "Other"},
        {"StartupWMClass keeps its case", hinted("", "", "xterm"), std::nullopt, "xterm"},
        {"unless the compositor folded it", folded, "term", "Terminal"},
        {"no prefix matches", hinted("", "", "firefox"), std::nullopt, "firefox"},
    };
    for (const Case& c : cases) {
        WindowIdentity id = resolve(c.facts, nullptr, nullptr, kEntries);
        EXPECT_EQ(id.bundleId, c.bundle) << c.what;
        EXPECT_EQ(id.name, c.name) << c.what;
        ASSERT_FALSE(id.all.empty()) << c.what;
        EXPECT_EQ(id.all.front().bundleId, c.bundle.value_or("")) << c.what;
        EXPECT_EQ(id.all.front().name, c.name) << c.what;
    }
}

TEST(IdentityResolver, TheProcessNamesWhatTheWindowDoesNot) {
    ProcessFacts launched{10, "gedit", DesktopEntry{"org.example.Editor", "", "Editor"}, "", ""};
    ProcessFacts unit{11, "gimp", std::nullopt,
                      "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                      "app-flatpak-org.gimp.GIMP-4242.scope\n",
                      ""};
    ProcessFacts sandbox{12, "bwrap", std::nullopt, "",
                         "[Application]\nname=org.gimp.GIMP\nruntime=x\n"};
    ProcessFacts bare{13, "solid", std::nullopt, "", ""};
    struct Case {
        const char* what;
        const ProcessFacts* process;
        std::optional<std::string> bundle;
        std::string name;
    } cases[] = {
        {"launch record", &launched, "org.example.Editor", "Editor"},
        {"systemd unit", &unit, "org.gimp.GIMP", "GIMP"},
        {"Flatpak info", &sandbox, "org.gimp.GIMP", "GIMP"},
        {"nothing but the command", &bare, std::nullopt, "solid"},
    };
    for (const Case& c : cases) {
        WindowFacts facts;
        facts.pid = c.process->pid;
        WindowIdentity id = resolve(facts, c.process, nullptr, kEntries);
        EXPECT_EQ(id.bundleId, c.bundle) << c.what;
        EXPECT_EQ(id.name, c.name) << c.what;
        EXPECT_TRUE(has(id, c.bundle.value_or(""), c.process->command)) << c.what;
    }
}

TEST(IdentityResolver, EveryIdentityAWindowMayHaveIsListedOnce) {
    // A native window whose entry this program does not see, in a unit of
    // another name, with a process that claims yet another.
    WindowFacts facts = hinted("lab.secret", "", "");
    facts.pid = 20;
    facts.claimedPid = 21;
    facts.compositorDesktopId = "lab.secret.desktop";
    ProcessFacts owner{20, "solid", std::nullopt, "0::/app.slice/app-gnome-lab.other-99.scope", ""};
    ProcessFacts claimed{21, "other", DesktopEntry{"term", "XTerm", "Terminal"}, "", ""};
    WindowIdentity id = resolve(facts, &owner, &claimed, kEntries);
    EXPECT_EQ(id.bundleId, "term");  // the only clue with an entry
    for (auto [bundle, name] :
         std::vector<std::pair<std::string, std::string>>{{"lab.secret", "solid"},
                                                          {"lab.other", "solid"},
                                                          {"term", "Terminal"},
                                                          {"term", "solid"},
                                                          {"term", "other"}})
        EXPECT_TRUE(has(id, bundle, name)) << bundle << " / " << name;
    for (std::size_t i = 0; i < id.all.size(); ++i)
        for (std::size_t j = i + 1; j < id.all.size(); ++j)
            EXPECT_FALSE(id.all[i].bundleId == id.all[j].bundleId &&
                         id.all[i].name == id.all[j].name);
    // Nothing known at all: no identity; a bundle alone never comes with
    // an empty name.
    EXPECT_TRUE(resolve({}, nullptr, nullptr, kEntries).all.empty());
    for (const App& app : resolve(hinted("lab.lower", "", ""), nullptr, nullptr, kEntries).all)
        EXPECT_FALSE(app.name.empty()) << app.bundleId;
}

TEST(IdentityResolver, UnitNamesGiveTheDesktopIdTheyWereStartedUnder) {
    struct Case {
        std::string cgroup;
        std::vector<std::string> ids;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.Terminal-5678.scope\n",
         {"org.gnome.Terminal"}},
        {"0::/user.slice/user@1000.service/app.slice/app-gnome-debian\\x2dxterm-77.scope",
         {"debian-xterm"}},
        {"0::/user.slice/user@1000.service/app.slice/app-gnome-debian-xterm-77.scope",
         {"debian-xterm"}},
        {"0::/user.slice/user@1000.service/app.slice/app-org.kde.konsole@0a1b.service",
         {"org.kde.konsole"}},
        {"0::/user.slice/user@1000.service/app.slice/app-kde-org.kde.dolphin-3.scope",
         {"org.kde.dolphin"}},
        {"0::/user.slice/user@1000.service/app.slice/app-firefox.desktop-12.scope", {"firefox"}},
        {"0::/app.slice/app-org.kde.konsole@1.service/tab-3.scope", {"org.kde.konsole"}},
        {"0::/user.slice/user@1000.service/app.slice/app-flatpak-org.gimp.GIMP-9.scope",
         {"org.gimp.GIMP"}},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "snap.firefox.firefox-1b2c.scope",
         {"firefox_firefox", "firefox"}},
        {"12:pids:/x\n1:name=systemd:/user.slice/app-gnome-gedit-4.scope\n", {"gedit"}},
        {"0::/user.slice/user@1000.service/app.slice/dbus.service", {}},
        {"0::/user.slice/user@1000.service/session.slice/app-.scope", {}},
        {"0::/init.scope", {}},
        {"", {}},
        {"garbage without colons", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(unitDesktopIds(c.cgroup), c.ids) << c.cgroup;
}

TEST(IdentityResolver, FlatpakInfoNamesTheApplicationSection) {
    EXPECT_EQ(flatpakAppId("[Application]\nname=org.gimp.GIMP\n"), "org.gimp.GIMP");
    EXPECT_EQ(flatpakAppId("[Instance]\nname=wrong\n[Application]\nruntime=r\nname=a.b\r\n"),
              "a.b");
    EXPECT_EQ(flatpakAppId("[Runtime]\nname=org.freedesktop.Platform\n"), "");
    EXPECT_EQ(flatpakAppId(""), "");
    EXPECT_EQ(withoutDesktopSuffix("a.desktop"), "a");
    EXPECT_EQ(withoutDesktopSuffix(".desktop"), ".desktop");
    EXPECT_EQ(withoutDesktopSuffix("a.desktop.x"), "a.desktop.x");
}

TEST(IdentityExclusion, ProcessesAndTransientChainsCarryExclusion) {
    auto secret = [](const App& app) { return app.bundleId == "secret"; };
    // pid 1: the excluded main window and a dialog that names itself
    // otherwise; pid 2: a chooser whose parent is the dialog, its own popup
    // and an unrelated window of the same chooser process; pid 0: windows
    // of unknown process, one excluded by its own identity; a loop.
    std::vector<JudgedWindow> windows = {
        {"main", 1, "", {{"secret", "Secret"}}},
        {"dialog", 1, "", {{"other", "Other"}}},
        {"chooser", 2, "dialog", {{"portal", "Portal"}}},
        {"chooser-popup", 2, "chooser", {}},
        {"portal-elsewhere", 2, "", {{"portal", "Portal"}}},
        {"unknown-a", 0, "", {{"secret", ""}}},
        {"unknown-b", 0, "", {{"free", ""}}},
        {"loop-a", 3, "loop-b", {{"x", ""}}},
        {"loop-b", 4, "loop-a", {{"y", ""}}},
    };
    std::vector<bool> expected = {true, true, true, true, false, true, false, false, false};
    EXPECT_EQ(leftOut(windows, secret), expected);
    EXPECT_EQ(leftOut(windows, {}), std::vector<bool>(windows.size(), false));
    // A rule no identity matches leaves everything in.
    EXPECT_EQ(leftOut(windows, [](const App& a) { return a.bundleId == "nobody"; }),
              std::vector<bool>(windows.size(), false));

    std::vector<App> judged = judgedIdentities(windows, 3);  // the chooser's popup
    auto holds = [&](const std::string& bundle) {
        for (const App& a : judged)
            if (a.bundleId == bundle) return true;
        return false;
    };
    EXPECT_TRUE(holds("secret"));
    EXPECT_TRUE(holds("other"));
    EXPECT_TRUE(holds("portal"));
    EXPECT_FALSE(holds("free"));
    EXPECT_EQ(judgedIdentities(windows, 7).size(), 2u);  // the loop ends
}
