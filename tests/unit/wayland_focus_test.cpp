// Choosing the front window from what the accessibility registry lists.
#include <gtest/gtest.h>

#include "platform/session/wayland_focus.h"

using helper::platform::AccessibleApp;
using helper::platform::pickActiveWindow;

namespace {

constexpr std::uint64_t kActive = 1u << 1;
constexpr std::uint64_t kShowing = 1u << 25;

}  // namespace

TEST(WaylandFocus, TheActiveWindowIsTheFrontNotTheFirstOrTheShowingOne) {
    std::vector<AccessibleApp> apps = {
        {100, {{"editor", kShowing}, {"editor prefs", kShowing}}},
        {200, {{"terminal", kShowing}, {"terminal dialog", kShowing | kActive}}},
        {300, {{"later active", kActive}}},
    };
    auto front = pickActiveWindow(apps);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, 200);
    EXPECT_EQ(front->title, "terminal dialog");
}

TEST(WaylandFocus, NoFrontWithoutAnActiveWindowOfAKnownProcess) {
    EXPECT_FALSE(pickActiveWindow({}));
    EXPECT_FALSE(pickActiveWindow({{100, {{"a", kShowing}}}, {200, {}}}));
    // An application whose pid the bus could not tell is no front.
    EXPECT_FALSE(pickActiveWindow({{0, {{"a", kActive}}}}));
    auto front = pickActiveWindow({{0, {{"a", kActive}}}, {7, {{"b", kActive}}}});
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, 7);
}

TEST(WaylandFocus, TheCompositorsActivatedToplevelDecidesAndAtspiLendsThePid) {
    using helper::platform::chooseFront;
    using helper::platform::wayland::Toplevel;
    const std::vector<Toplevel> editorActive = {
        {"terminal", "org.example.Terminal", false, false},
        {"editor", "org.example.Editor", true, false},
    };
    const std::vector<AccessibleApp> terminalActive = {
        {41, {{"editor", kShowing}}},
        {42, {{"terminal", kShowing | kActive}}},
    };
    const std::vector<AccessibleApp> editorMarkedActive = {{41, {{"editor", kActive}}}};

    // No toplevel protocol: AT-SPI alone.
    auto front = chooseFront(terminalActive, std::nullopt);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, 42);
    EXPECT_EQ(front->title, "terminal");
    EXPECT_FALSE(chooseFront({}, std::nullopt));

    // The compositor decides; AT-SPI's active window of the same title, or
    // else the one window of that title, gives the pid.
    for (const auto& apps : {editorMarkedActive, terminalActive}) {
        front = chooseFront(apps, editorActive);
        ASSERT_TRUE(front);
        EXPECT_EQ(front->pid, 41);
        EXPECT_EQ(front->appId, "org.example.Editor");
        EXPECT_EQ(front->title, "editor");
    }

    // Two windows of that title, or none: no pid, only the app id.
    for (const auto& apps : std::vector<std::vector<AccessibleApp>>{
             {{41, {{"editor", 0}}}, {43, {{"editor", 0}}}}, {{42, {{"terminal", kActive}}}}}) {
        front = chooseFront(apps, editorActive);
        ASSERT_TRUE(front);
        EXPECT_FALSE(front->pid);
        EXPECT_EQ(front->appId, "org.example.Editor");
    }

    // Nothing activated, or only a minimised window marked so: no front,
    // whatever AT-SPI still says.
    EXPECT_FALSE(chooseFront(editorMarkedActive, std::vector<Toplevel>{}));
    EXPECT_FALSE(
        chooseFront(editorMarkedActive, std::vector<Toplevel>{{"editor", "e", true, true}}));
}
