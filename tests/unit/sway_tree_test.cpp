// Reading sway's layout tree, and the rules that decide from it whether a
// whole output or a crop of one may be taken.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/wlroots/sway_tree.h"

using helper::wlroots::parseTree;
using helper::wlroots::Tree;
using helper::wlroots::Window;
using nlohmann::json;

namespace {

json rect(int x, int y, int w, int h) {
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

json view(int id, const std::string& appId, json r, bool visible, bool focused = false,
          int fullscreen = 0) {
    return {{"id", id},
            {"type", "con"},
            {"shell", "xdg_shell"},
            {"app_id", appId},
            {"pid", 1000 + id},
            {"name", appId + " title"},
            {"rect", r},
            {"visible", visible},
            {"focused", focused},
            {"fullscreen_mode", fullscreen},
            {"nodes", json::array()}};
}

// Two outputs side by side. On the left one: a tiled split with two views,
// two floating windows (the second drawn on top); on the right: an XWayland
// view; a window in the scratchpad.
json layout(bool secretFocused = false) {
    json xview = view(30, "", rect(1920, 0, 1280, 1024), true);
    xview["shell"] = "xwayland";
    xview["app_id"] = nullptr;
    xview["window"] = 4194305;
    xview["window_properties"] = {{"class", "XApp"}, {"instance", "xapp"}};
    json split = {{"type", "con"},
                  {"id", 9},
                  {"nodes",
                   {view(10, "left", rect(0, 0, 960, 1080), true),
                    view(11, "right", rect(960, 0, 960, 1080), true, !secretFocused)}}};
    return {{"type", "root"},
            {"nodes",
             {{{"type", "output"},
               {"name", "__i3"},
               {"rect", rect(0, 0, 1920, 1080)},
               {"nodes",
                {{{"type", "workspace"},
                  {"name", "__i3_scratch"},
                  {"floating_nodes", {view(40, "stashed", rect(10, 10, 100, 100), false)}}}}}},
              {{"type", "output"},
               {"name", "DP-1"},
               {"current_workspace", "1"},
               {"rect", rect(0, 0, 1920, 1080)},
               {"nodes",
                {{{"type", "workspace"},
                  {"name", "1"},
                  {"nodes", {split}},
                  {"floating_nodes",
                   {view(20, "secret", rect(100, 100, 400, 300), true, secretFocused),
                    view(21, "over", rect(300, 200, 400, 300), true)}}}}}},
              {{"type", "output"},
               {"name", "DP-2"},
               {"current_workspace", "2"},
               {"rect", rect(1920, 0, 1280, 1024)},
               {"nodes", {{{"type", "workspace"}, {"name", "2"}, {"nodes", {xview}}}}}}}}};
}

std::vector<std::string> order(const Tree& tree) {
    std::vector<std::string> ids;
    for (const Window& w : tree.windows) ids.push_back(w.appId.empty() ? w.wmClass : w.appId);
    return ids;
}

}  // namespace

TEST(SwayTree, WindowsRunFrontToBackAsSwayDrawsThem) {
    Tree tree = parseTree(layout());
    ASSERT_EQ(tree.outputs.size(), 2u);  // the scratchpad's holder is no screen
    EXPECT_EQ(tree.outputs[0].name, "DP-1");
    EXPECT_EQ(tree.outputs[1].rect, (helper::platform::Rect{1920, 0, 1280, 1024}));
    EXPECT_TRUE(tree.outputs[0].focused);
    // Floating over tiled, the later floating window first.
    EXPECT_EQ(order(tree),
              (std::vector<std::string>{"over", "secret", "left", "right", "XApp", "stashed"}));
    const Window& x = tree.windows[4];
    EXPECT_EQ(helper::wlroots::windowNumber(x), 4194305u);  // as X clients know it
    EXPECT_EQ(x.wmInstance, "xapp");
    EXPECT_EQ(x.pid, 1030);
    EXPECT_EQ(x.output, "DP-2");
    EXPECT_EQ(helper::wlroots::windowNumber(tree.windows[0]), 21u);  // the container id
    EXPECT_EQ(tree.windows[5].output, "");                           // in the scratchpad
    EXPECT_FALSE(tree.windows[5].visible);

    // A fullscreen window is drawn over its workspace's floating windows.
    json full = layout();
    full["nodes"][1]["nodes"][0]["nodes"][0]["nodes"][0]["fullscreen_mode"] = 1;
    EXPECT_EQ(order(parseTree(full)).front(), "left");
    EXPECT_EQ(parseTree(full).windows.size(), 6u);
}

TEST(SwayTree, AWholeOutputIsRefusedWhileALeftOutWindowMayBeDrawnOnIt) {
    auto app = [](std::string id) {
        return [id](const Window& w) { return (w.appId.empty() ? w.wmClass : w.appId) == id; };
    };
    // The floating "secret" off every output, on a workspace no output shows.
    json offscreen = layout();
    offscreen["nodes"][1]["nodes"][0]["floating_nodes"][0]["rect"] = rect(-400, 100, 400, 300);
    json hidden = layout();
    hidden["nodes"][1]["current_workspace"] = "3";
    hidden["nodes"][1]["nodes"][0]["floating_nodes"][0]["visible"] = false;
    hidden["nodes"][1]["nodes"][0]["nodes"][0]["nodes"][0]["visible"] = false;
    json globalFullscreen = layout();
    globalFullscreen["nodes"][2]["nodes"][0]["nodes"][0]["fullscreen_mode"] = 2;
    struct Case {
        const char* what;
        json layout;
        std::string excluded;
        std::size_t output;
        bool refused;
    } cases[] = {
        {"floating, visible on it", layout(), "secret", 0, true},
        // sway draws floating windows wherever their surfaces reach, and
        // lists only their frames.
        {"floating, on another output", layout(), "secret", 1, true},
        {"floating, frame off every output", offscreen, "secret", 0, true},
        {"floating, workspace not shown", hidden, "secret", 1, false},
        {"tiled, workspace not shown", hidden, "left", 0, false},
        {"focused: its menus may reach any output", layout(), "right", 1, true},
        {"tiled, on it", layout(), "left", 0, true},
        {"tiled, on another output", layout(), "left", 1, false},
        {"in the scratchpad", layout(), "stashed", 0, false},
        {"X11, tiled on the other output", layout(), "XApp", 0, false},
        {"X11, tiled on it", layout(), "XApp", 1, true},
        {"fullscreen across every output", globalFullscreen, "XApp", 0, true},
    };
    for (const Case& c : cases) {
        Tree tree = parseTree(c.layout);
        auto refusal =
            helper::wlroots::displayRefusal(tree, tree.outputs[c.output], app(c.excluded));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
        if (refusal) {
            EXPECT_NE(refusal->find(tree.outputs[c.output].name), std::string::npos) << *refusal;
        }
    }
}

TEST(SwayTree, AWindowIsCroppedOnlyWhenWholeUncoveredAndFocused) {
    using helper::wlroots::Crop;
    using helper::wlroots::windowCrop;
    // "right" is focused and uncovered: its rectangle on its output.
    Tree tree = parseTree(layout());
    auto crop = windowCrop(tree, 11);
    ASSERT_TRUE(std::holds_alternative<Crop>(crop)) << std::get<std::string>(crop);
    EXPECT_EQ(std::get<Crop>(crop).output->name, "DP-1");
    EXPECT_EQ(std::get<Crop>(crop).area, (helper::platform::Rect{960, 0, 960, 1080}));

    // Offsets are relative to the output the window lies on.
    json other = layout();
    other["nodes"][1]["nodes"][0]["nodes"][0]["nodes"][1]["focused"] = false;
    other["nodes"][2]["nodes"][0]["nodes"][0]["focused"] = true;
    auto x = windowCrop(parseTree(other), 4194305);
    ASSERT_TRUE(std::holds_alternative<Crop>(x));
    EXPECT_EQ(std::get<Crop>(x).area, (helper::platform::Rect{0, 0, 1280, 1024}));

    // Covered, unfocused, hidden, gone, or across two outputs: a cause.
    Tree focusedSecret = parseTree(layout(true));
    json spanning = layout(true);
    spanning["nodes"][1]["nodes"][0]["floating_nodes"][0]["rect"] = rect(1800, 100, 400, 300);
    spanning["nodes"][1]["nodes"][0]["floating_nodes"][1]["rect"] = rect(0, 900, 10, 10);
    for (auto [t, number] : {std::pair{focusedSecret, 20u},  // "over" lies on it
                             std::pair{tree, 10u},           // not focused
                             std::pair{tree, 40u},           // in the scratchpad
                             std::pair{tree, 99u},           // no such window
                             std::pair{parseTree(spanning), 20u}}) {
        auto refused = windowCrop(t, number);
        EXPECT_TRUE(std::holds_alternative<std::string>(refused)) << number;
    }
}

TEST(SwayTree, ACropIsRefusedUnderALeftOutFloatingWindowWhateverItsFrame) {
    using helper::wlroots::cropSpillRefusal;
    auto over = [](const Window& w) { return w.appId == "over"; };
    auto left = [](const Window& w) { return w.appId == "left"; };
    // "right" (tiled) lies beneath both floating windows, whose frames miss
    // it: a left-out floating one may still draw over it; a tiled one not.
    Tree tree = parseTree(layout());
    EXPECT_TRUE(cropSpillRefusal(tree, 11, over));
    EXPECT_FALSE(cropSpillRefusal(tree, 11, left));
    // The topmost floating window has nothing above it.
    EXPECT_FALSE(cropSpillRefusal(tree, 21, over));
    // On a workspace no output shows, it is drawn nowhere.
    json hidden = layout();
    hidden["nodes"][1]["current_workspace"] = "3";
    EXPECT_FALSE(cropSpillRefusal(parseTree(hidden), 4194305, over));
}

TEST(SwayTree, OnlyEventsThatMayShowALeftOutWindowDisturbACopy) {
    auto secret = [](const Window& w) { return w.appId == "secret"; };
    auto event = [](unsigned type, const std::string& change, json container = nullptr) {
        json body = {{"change", change}};
        if (!container.is_null()) body["container"] = container;
        return json{{"type", type}, {"body", body}};
    };
    json secretView = view(20, "secret", rect(0, 0, 10, 10), true);
    json other = view(21, "other", rect(0, 0, 10, 10), true);
    json split = {{"type", "con"}, {"id", 5}, {"nodes", {other, secretView}}};
    struct Case {
        json event;
        bool disturbs;
    } cases[] = {
        {event(0, "focus"), true},  // another workspace shown
        {event(0, "rename"), false},
        {event(3, "new", secretView), true},  // a left-out window appeared
        {event(3, "focus", secretView), true},
        {event(3, "move", split), true},  // a container holding one
        {event(3, "title", secretView), false},
        {event(3, "new", other), false},
        {event(3, "move"), true},  // no container: unreadable
        {json{{"type", 3}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(helper::wlroots::disturbed({c.event}, secret), c.disturbs) << c.event.dump();
    EXPECT_FALSE(helper::wlroots::disturbed({}, secret));
}
