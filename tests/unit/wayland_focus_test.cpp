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
