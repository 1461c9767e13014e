// The rules over GNOME Shell's window list: which windows a display picture
// may show, and how the list reads front to back.
#include <gtest/gtest.h>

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

// The running application of each pid, as the process table would name it.
std::optional<App> runningOf(const ShellWindow& w) {
    static const std::map<std::uint32_t, App> apps = {
        {10, {"org.example.Vault", "Vault"}},
        {20, {"org.example.Notes", "Notes"}},
    };
    auto it = apps.find(w.pid);
    if (it == apps.end()) return std::nullopt;
    return it->second;
}

std::vector<std::uint32_t> admitted(const ShellListing& listing,
                                    const std::vector<std::string>& rules) {
    return helper::gnome::admittedWindows(listing, runningOf, [&](const App& app) {
        return helper::hides(rules, app.bundleId, app.name);
    });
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
