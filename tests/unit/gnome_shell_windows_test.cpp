// The rules over GNOME Shell's window list: which windows a display picture
// may show, and how the list reads front to back.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "capture/hides.h"
#include "platform/gnome/shell_windows.h"

using helper::capture::App;
using helper::gnome::ShellListing;
using helper::gnome::ShellWindow;

namespace {

ShellWindow window(std::uint32_t id, std::uint32_t pid, std::string wmClass, bool shown = true) {
    ShellWindow w;
    w.id = id;
    w.pid = pid;
    w.wmClass = std::move(wmClass);
    w.title = "window " + std::to_string(id);
    w.shown = shown;
    return w;
}

// Each window's identities as the resolver would give them: its process's
// application, and the Shell's own match.
std::vector<App> identitiesOf(const ShellWindow& w) {
    static const std::map<std::uint32_t, App> apps = {
        {10, {"org.example.Vault", "Vault"}},
        {20, {"org.example.Notes", "Notes"}},
    };
    std::vector<App> all;
    if (auto it = apps.find(w.pid); it != apps.end()) all.push_back(it->second);
    if (!w.appId.empty()) all.push_back({w.appId, ""});
    if (all.empty()) all.push_back({});
    return all;
}

helper::capture::Excluded rulesOf(const std::vector<std::string>& rules) {
    return [rules](const App& app) { return helper::hides(rules, app.bundleId, app.name); };
}

std::vector<std::uint32_t> admitted(const ShellListing& listing,
                                    const std::vector<std::string>& rules) {
    return helper::gnome::admittedWindows(listing, identitiesOf, rulesOf(rules));
}

TEST(GnomeShellWindows, EveryWindowOfAnExcludedProcessIsLeftOut) {
    ShellListing listing;
    listing.windows = {window(1, 20, "notes"), window(2, 10, "vault"),
                       window(3, 10, ""),  // its popup: no class of its own
                       window(4, 0, "stray")};
    // The Shell's own match names the vault's dialog differently: any
    // identity that a rule hides is enough.
    ShellWindow dialog = window(5, 30, "");
    dialog.appId = "org.example.VaultHelper";
    listing.windows.push_back(dialog);

    struct Case {
        std::vector<std::string> rules;
        std::vector<std::uint32_t> shown;
    };
    for (const Case& c : std::vector<Case>{
             {{"=org.example.vault"}, {1, 4, 5}},
             {{"@vault"}, {1, 4, 5}},
             {{"~vault"}, {1, 4}},  // the compact ids of the vault and its helper
             {{"~vault", "!org.example.vault"}, {1, 2, 3, 4}},
             {{"=org.example.notes"}, {2, 3, 4, 5}},
             {{"@"}, {1, 2, 3}},  // names unknown count as empty
         }) {
        EXPECT_EQ(admitted(listing, c.rules), c.shown) << c.rules[0];
    }
}

TEST(GnomeShellWindows, AnotherProcesssDialogForAnExcludedWindowIsLeftOutWithIt) {
    // A file chooser of another process made the child of the vault's window
    // (xdg-foreign), and a dialog of that chooser in turn.
    ShellListing listing;
    ShellWindow chooser = window(2, 30, "chooser");
    chooser.transientFor = 1;
    ShellWindow confirm = window(3, 30, "chooser");
    confirm.transientFor = 2;
    listing.windows = {window(1, 10, "vault"), chooser, confirm, window(4, 20, "notes")};
    EXPECT_EQ(admitted(listing, {"=org.example.vault"}), std::vector<std::uint32_t>({4}));
    EXPECT_EQ(admitted(listing, {"=org.example.notes"}), std::vector<std::uint32_t>({1, 2, 3}));
}

TEST(GnomeShellWindows, APictureIsJudgedAgainByTheWindowsAsPainted) {
    ShellListing listed;
    listed.windows = {window(1, 20, "notes"), window(2, 40, "switcher")};
    auto rules = rulesOf({"=org.example.vault"});
    std::vector<std::uint32_t> painted =
        helper::gnome::admittedWindows(listed, identitiesOf, rules);
    ASSERT_EQ(painted, std::vector<std::uint32_t>({1, 2}));
    EXPECT_FALSE(helper::gnome::paintedLeftOut(painted, listed, identitiesOf, rules));

    struct Case {
        const char* what;
        std::function<void(ShellListing&)> change;
        bool leftOut;
    };
    for (const Case& c : std::vector<Case>{
             {"took the excluded app id",
              [](ShellListing& l) { l.windows[1].appId = "org.example.Vault"; }, true},
             {"its process showed an excluded window",
              [](ShellListing& l) {
                  ShellWindow late = window(3, 40, "");
                  late.appId = "org.example.Vault";
                  l.windows.push_back(late);
              },
              true},
             {"was made a child of an excluded window",
              [](ShellListing& l) {
                  l.windows.push_back(window(3, 10, "vault"));
                  l.windows[1].transientFor = 3;
              },
              true},
             {"an excluded window of another process appeared",
              [](ShellListing& l) { l.windows.push_back(window(3, 10, "vault")); }, false},
         }) {
        ShellListing atPaint = listed;
        c.change(atPaint);
        EXPECT_EQ(helper::gnome::paintedLeftOut(painted, atPaint, identitiesOf, rules), c.leftOut)
            << c.what;
    }
    // Without rules nothing is ever left out.
    EXPECT_FALSE(helper::gnome::paintedLeftOut(painted, listed, identitiesOf, {}));
}

TEST(GnomeShellWindows, ListReadsFrontToBackWithLayersByWindowType) {
    ShellListing listing;
    ShellWindow menu = window(3, 20, "notes");
    menu.type = 9;  // a dropdown menu
    listing.windows = {window(1, 20, "notes"), window(2, 10, "vault", false), menu};
    auto front = helper::gnome::shownFrontToBack(listing);
    ASSERT_EQ(front.size(), 2u);
    EXPECT_EQ(front[0]->id, 3u);
    EXPECT_EQ(front[1]->id, 1u);
    EXPECT_EQ(helper::gnome::recordOf(*front[0]).layer, 1);
    EXPECT_EQ(helper::gnome::recordOf(*front[1]).layer, 0);
    for (std::uint32_t type : {0u, 3u, 4u, 5u, 7u, 8u}) EXPECT_EQ(helper::gnome::layerOf(type), 0);
    for (std::uint32_t type : {1u, 2u, 6u, 9u, 10u, 11u, 12u, 13u, 14u, 15u})
        EXPECT_EQ(helper::gnome::layerOf(type), 1);
}

}  // namespace

namespace {

// The extension's JSON texts are read strictly: a record of another form
// or a listing larger than the program reads is no listing at all.
TEST(GnomeShellWindows, ListingsAreReadOnlyInTheirOwnForm) {
    const std::string record =
        R"({"id":7,"pid":40,"appId":"a","appName":"A","gtkAppId":"","wmClass":"a","wmInstance":"a",)"
        R"("sandboxedAppId":"","title":"T","frame":[1,2,3,4],"actor":[0,0,5,6],"type":3,)"
        R"("focus":true,"minimized":false,"shown":true,"workspace":0,"monitor":0,)"
        R"("xwayland":true,"transientFor":5})";
    auto listing = helper::gnome::listingFromJson(
        R"({"windows":[)" + record + R"(],"monitors":[[0,0,1920,1080,2.0]],"primary":0})");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->windows.size(), 1u);
    const ShellWindow& w = listing->windows[0];
    EXPECT_EQ(w.id, 7u);
    EXPECT_EQ(w.transientFor, 5u);
    EXPECT_TRUE(w.xwayland);
    EXPECT_EQ(w.frame.height, 4);
    EXPECT_EQ(listing->monitors.at(0).scale, 2.0);

    auto painted = helper::gnome::paintedFromJson(R"({"painted":[7],"windows":[)" + record + "]}");
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->painted, std::vector<std::uint32_t>({7}));

    std::string many = R"({"windows":[)";
    for (int i = 0; i < 4097; ++i) many += (i ? "," : "") + record;
    many += R"(],"monitors":[],"primary":0})";
    for (const std::string& bad : {
             std::string("not json"),
             std::string(R"([1,2])"),
             std::string(R"({"windows":[],"monitors":[]})"),  // no primary
             R"({"windows":[)" + record.substr(0, record.size() - 1) +
                 R"(,"pid":-1}],"monitors":[],"primary":0})",  // a negative pid
             std::string(R"({"windows":[{"id":1}],"monitors":[],"primary":0})"),
             std::string(R"({"windows":[],"monitors":[[0,0,1,"1",1]],"primary":0})"),
             many,
         })
        EXPECT_FALSE(helper::gnome::listingFromJson(bad)) << bad.substr(0, 80);
    EXPECT_FALSE(helper::gnome::paintedFromJson(R"({"painted":[-1],"windows":[]})"));
}

}  // namespace
