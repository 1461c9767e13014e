// perm, reqscreen and idle in a Wayland session (Weston with XWayland).
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/wayland_tool.h"
#include "support/process.h"

using testing_support::runHelper;
using testing_support::runProgram;
using wayland_testing::inWaylandHarness;
using wayland_testing::Tool;
using wayland_testing::tool;

namespace {

std::string withEnv(std::vector<std::string> env, const std::string& command) {
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(HELPER_BINARY);
    argv.push_back(command);
    return runProgram(argv).out;
}

}  // namespace

TEST(WaylandStatus, ScreenIsNotGrantedThroughXWayland) {
    if (!inWaylandHarness()) GTEST_SKIP() << "needs scripts/with-wayland.sh";
    // The XWayland root answers like any X root; only the session knows it
    // is not the screen. Even with the environment cleaned of every Wayland
    // hint, the X server tells.
    for (const auto& env : std::vector<std::vector<std::string>>{
             {}, {"-u", "WAYLAND_DISPLAY", "-u", "XDG_SESSION_TYPE"}}) {
        auto perm = nlohmann::json::parse(withEnv(env, "perm"));
        EXPECT_EQ(perm["screen"], false);
        EXPECT_EQ(perm["ax"], true);
        EXPECT_EQ(withEnv(env, "reqscreen"), "{\"screen\":false}\n");
    }
    // No X server at all in a Wayland session: still no screen.
    EXPECT_EQ(nlohmann::json::parse(withEnv({"-u", "DISPLAY"}, "perm"))["screen"], false);
}

TEST(WaylandStatus, IdleComesFromTheCompositorNotFromXWayland) {
    if (!inWaylandHarness()) GTEST_SKIP() << "needs scripts/with-wayland.sh";
    // Input sent to XWayland alone is not the user's input: without a
    // compositor count or logind the idle reply stays 0.0.
    runProgram({"/usr/bin/xdotool", "mousemove", "5", "5"});
    EXPECT_EQ(runHelper({"idle"}).out, "0.0\n");

    Tool monitor({tool("fake_idle_monitor"), "4242"});
    ASSERT_TRUE(monitor.waitFor("ready"));
    EXPECT_EQ(runHelper({"idle"}).out, "4.242\n");
    testing_support::Coprocess co;
    EXPECT_EQ(co.ask({"idle"}), "4.242");
}

TEST(WaylandStatus, LogindTellsTheSessionAndItsIdleTimeWhenNothingElseDoes) {
    if (!inWaylandHarness()) GTEST_SKIP() << "needs scripts/with-wayland.sh";
    // A private bus plays the system bus, with logind's view of this session
    // on it: a Wayland session idle for 5 s.
    std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/fake-system-bus";
    Tool bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
              "--address=unix:path=" + socket, "--print-address=1"});
    bus.terminateOnStop();
    auto address = bus.line();
    ASSERT_TRUE(address);
    Tool logind({tool("fake_logind"), *address, "5", "wayland"});
    ASSERT_TRUE(logind.waitFor("ready"));
    std::string system = "DBUS_SYSTEM_BUS_ADDRESS=" + *address;

    double idle = std::stod(withEnv({system}, "idle"));
    EXPECT_GE(idle, 5.0);
    EXPECT_LT(idle, 30.0);

    // With no X server and no Wayland hint in the environment, logind's
    // session type alone makes it a Wayland session, idle time included.
    std::vector<std::string> bare = {"-u", "DISPLAY",          "-u",  "WAYLAND_DISPLAY",
                                     "-u", "XDG_SESSION_TYPE", system};
    EXPECT_GE(std::stod(withEnv(bare, "idle")), 5.0);

    // The compositor's own count is preferred to logind's coarse hint.
    Tool monitor({tool("fake_idle_monitor"), "1500"});
    ASSERT_TRUE(monitor.waitFor("ready"));
    EXPECT_EQ(withEnv({system}, "idle"), "1.5\n");
}
