// shot and frontmost in a Wayland session (Weston with XWayland), with
// XWayland windows and native Wayland clients side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "capture/image.h"
#include "integration/wayland_tool.h"
#include "support/process.h"

using testing_support::runHelper;
using testing_support::runProgram;
using wayland_testing::inWaylandHarness;
using wayland_testing::Tool;
using wayland_testing::tool;

namespace {

class WaylandCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!inWaylandHarness()) GTEST_SKIP() << "needs scripts/with-wayland.sh";
        dir_ =
            std::filesystem::temp_directory_path() / ("wayland-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // An X11 window under Weston's X window manager; its id.
    std::string xWindow(Tool& win) {
        auto id = win.line();
        EXPECT_TRUE(id) << "testwin did not come up";
        return id.value_or("0");
    }

    std::filesystem::path dir_;
};

Tool startXWindow(const std::string& title, const std::string& color) {
    return Tool({tool("testwin"), "--wm-state", "--title", title, "--class", "XApp", "--geometry",
                 "400x300+40+40", "--color", color});
}

// XWayland's window manager may claim an X11 window as active while a
// native window has the focus; the test makes that claim itself.
void claimActive(const std::string& xid) {
    ASSERT_EQ(runProgram({"/usr/bin/xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set",
                          "_NET_ACTIVE_WINDOW", xid})
                  .status,
              0);
}

// Weston's headless backend has no seat and so never activates a window; on
// a private Xvfb it has one.
bool compositorActivatesWindows() {
    return std::getenv("HELPER_WESTON_HOST_DISPLAY") != nullptr;
}

}  // namespace

TEST_F(WaylandCommands, ShotRefusesDisplayPicturesButTakesXWaylandWindows) {
    Tool win = startXWindow("X window", "ff0000");
    std::string xid = xWindow(win);
    Tool native({tool("wayland/wl_client"), "--title", "native", "--color", "00ff00"});
    ASSERT_TRUE(native.waitFor("ready"));

    for (const char* mode : {"all", "", "main"}) {
        std::string base = (dir_ / "display").string();
        auto r = runHelper({"shot", mode, "0", base});
        EXPECT_EQ(r.out, "[]\n") << mode;
        const std::string prefix = "shot: 화면 목록 실패 ";
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Wayland"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("XWayland"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir_)) << mode;
    }

    std::string base = (dir_ / "window").string();
    auto r = runHelper({"shot", "window", xid, base});
    nlohmann::json written = nlohmann::json::parse(r.out);
    ASSERT_EQ(written, nlohmann::json::array({base + ".jpg"})) << r.err;
    EXPECT_EQ(r.err, "");
    helper::Image picture = helper::loadImage(base + ".jpg");
    ASSERT_TRUE(picture);
    // The picture is the frame: the window plus Weston's decorations.
    EXPECT_GE(picture->width, 400);
    EXPECT_GE(picture->height, 300);
    const std::uint8_t* centre =
        picture->pixels.data() + (picture->height / 2) * picture->stride + (picture->width / 2) * 4;
    bool rgba = picture->format == helper::PixelFormat::RGBA;
    EXPECT_GT(centre[rgba ? 0 : 2], 200);  // the window's own red, not black
    EXPECT_LT(centre[1], 60);
}

TEST_F(WaylandCommands, FrontmostListsXWaylandWindowsButNeverTakesTheFrontFromX) {
    Tool win = startXWindow("X window", "3366cc");
    std::string xid = xWindow(win);
    Tool native({tool("wayland/wl_client"), "--title", "native"});
    ASSERT_TRUE(native.waitFor("ready"));
    claimActive(xid);

    auto result = runHelper({"frontmost"});
    EXPECT_EQ(result.err, "");
    auto reply = nlohmann::json::parse(result.out);
    // Nothing that knows the real focus names a front window: the native
    // client speaks no AT-SPI and X's claim alone is not believed.
    EXPECT_EQ(reply["app"], "");
    EXPECT_EQ(reply["title"], "");
    EXPECT_EQ(reply["wid"], 0);
    EXPECT_EQ(reply["focus"], "none");
    ASSERT_EQ(reply["wins"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["wins"][0]["title"], "X window");

    // No compositor socket to be found: the same reply without the
    // compositor's word, and nothing on standard error.
    result = runProgram({"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY=gone",
                         HELPER_BINARY, "frontmost"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(nlohmann::json::parse(result.out)["wins"].size(), 1u);
}

TEST_F(WaylandCommands, FrontmostTakesTheFrontFromTheActiveAccessibleWindow) {
    if (!compositorActivatesWindows()) GTEST_SKIP() << "this compositor activates no window";
    Tool win = startXWindow("X window", "3366cc");
    std::string xid = xWindow(win);
    Tool app({tool("wayland/gtk_wayland_app"), "GTK native", "typed on Wayland"});
    ASSERT_TRUE(app.waitFor("active"));
    claimActive(xid);

    testing_support::Coprocess co;
    auto reply = nlohmann::json::parse(co.ask({"frontmost"}).value_or("{}"));
    EXPECT_EQ(reply["app"], "gtk_wayland_app");
    EXPECT_EQ(reply["title"], "GTK native");
    EXPECT_EQ(reply["wid"], 0);  // a native window has no X window number
    // The focus is read inside the real front application.
    EXPECT_EQ(reply["focus"], "AXTextField/");
    EXPECT_EQ(reply["typed"], "typed on Wayland");
    ASSERT_EQ(reply["wins"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["wins"][0]["title"], "X window");
    // So is the text dump of the focused window.
    EXPECT_NE(co.ask({"ax"}).value_or("").find("GTK native"), std::string::npos);

    // Focus moves to a native client that speaks no AT-SPI: the GTK window
    // is no longer active, so nothing is front any more.
    Tool native({tool("wayland/wl_client"), "--title", "native"});
    ASSERT_TRUE(native.waitFor("ready"));
    ASSERT_TRUE(app.waitFor("inactive"));
    reply = nlohmann::json::parse(co.ask({"frontmost"}).value_or("{}"));
    EXPECT_EQ(reply["app"], "");
    EXPECT_EQ(reply["title"], "");
    EXPECT_EQ(reply["focus"], "none");
}
