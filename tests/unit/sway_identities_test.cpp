// sway's windows judged through the shared resolver: the facts each window
// hands over tie an X11 dialog to the window it is transient for, and a
// window left out in one reading of the layout stays left out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/wlroots/identities.h"

using helper::wlroots::LeftOut;
using helper::wlroots::parseTree;
using helper::wlroots::Tree;
using helper::wlroots::Window;
using nlohmann::json;

namespace {

// An XWayland view of X window `xid`, class `wmClass`, no known process (so
// only its own facts and its transient-for chain name it).
json xview(int id, int xid, const std::string& wmClass, int transientFor = 0) {
    json props = {{"class", wmClass}, {"instance", wmClass}};
    if (transientFor) props["transient_for"] = transientFor;
    return {{"id", id},
            {"type", "floating_con"},
            {"shell", "xwayland"},
            {"window", xid},
            {"window_properties", props},
            {"rect", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}}},
            {"visible", true},
            {"nodes", json::array()}};
}

json layout(json floating) {
    return {
        {"type", "root"},
        {"nodes",
         {{{"type", "output"},
           {"name", "HEADLESS-1"},
           {"current_workspace", "1"},
           {"rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 720}}},
           {"nodes", {{{"type", "workspace"}, {"name", "1"}, {"floating_nodes", floating}}}}}}}};
}

const Window& byClass(const Tree& tree, const std::string& wmClass) {
    for (const Window& w : tree.windows)
        if (w.wmClass == wmClass) return w;
    throw std::runtime_error("no window of class " + wmClass);
}

}  // namespace

TEST(SwayIdentities, AnX11DialogGoesWithTheWindowItIsTransientFor) {
    // X windows and sway's containers are numbered apart: "Other" is
    // transient for X window 9, which is no window here, though the native
    // left-out window's container is numbered 9.
    json native = {{"id", 9},
                   {"type", "floating_con"},
                   {"shell", "xdg_shell"},
                   {"app_id", "lab.secret"},
                   {"visible", true},
                   {"nodes", json::array()}};
    Tree tree =
        parseTree(layout({xview(5, 4194305, "Secret"), xview(6, 6291457, "Chooser", 4194305),
                          native, xview(7, 8388609, "Other", 9)}));
    auto rule = [](const helper::capture::App& app) {
        return app.name == "Secret" || app.bundleId == "lab.secret";
    };
    LeftOut left(rule);
    left.judge(tree);
    EXPECT_TRUE(left(byClass(tree, "Secret")));
    EXPECT_TRUE(left(byClass(tree, "Chooser")));  // a dialog of the left-out window
    EXPECT_FALSE(left(byClass(tree, "Other")));

    // Once judged left out, the dialog stays so in a later reading where
    // its parent has closed.
    Tree later = parseTree(layout(json::array({xview(6, 6291457, "Chooser", 4194305)})));
    left.judge(later);
    EXPECT_TRUE(left(byClass(later, "Chooser")));
    LeftOut fresh(rule);
    fresh.judge(later);
    EXPECT_FALSE(fresh(byClass(later, "Chooser")));

    // Without rules nothing is left out.
    LeftOut none(nullptr);
    none.judge(tree);
    EXPECT_FALSE(none(byClass(tree, "Secret")));
}
