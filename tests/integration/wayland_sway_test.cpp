// The wlroots desktop (sway on its headless backend): pictures, the window
// list and the front application, with native and XWayland clients.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "integration/wayland_tool.h"
#include "support/process.h"

using testing_support::runHelper;
using wayland_testing::Tool;
using wayland_testing::tool;

namespace {

class Sway : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
        if (!compositor || std::string(compositor) != "sway")
            GTEST_SKIP() << "needs WAYLAND_BACKEND=sway scripts/with-wayland.sh";
    }
};

Tool startXWindow(const std::string& title, const std::string& color) {
    return Tool({tool("testwin"), "--wm-state", "--title", title, "--class", "XApp", "--geometry",
                 "400x300+40+40", "--color", color});
}

}  // namespace

TEST_F(Sway, FrontmostFollowsTheWindowTheCompositorActivated) {
    // Each new window is activated: first the native GTK application, then
    // an XWayland window (its number is its X window's).
    Tool app({tool("wayland/gtk_wayland_app"), "GTK native"});
    // GTK prints nothing here (no keyboard, so never "active"): ask until
    // its window is up.
    auto reply = nlohmann::json::parse(runHelper({"frontmost"}).out);
    for (int i = 0; i < 100 && reply["title"] != "GTK native"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply = nlohmann::json::parse(runHelper({"frontmost"}).out);
    }
    EXPECT_EQ(reply["title"], "GTK native");
    EXPECT_EQ(reply["app"], "gtk_wayland_app");
    EXPECT_EQ(reply["wid"], 0);

    Tool win = startXWindow("X window", "3366cc");
    auto xid = win.line();
    ASSERT_TRUE(xid);
    reply = nlohmann::json::parse(runHelper({"frontmost"}).out);
    EXPECT_EQ(reply["title"], "X window");
    EXPECT_EQ(reply["wid"], std::stoll(*xid));
    EXPECT_EQ(reply["app"], "XApp");
    EXPECT_TRUE(reply["wins"].empty()) << reply.dump();  // the front window is not repeated
}
