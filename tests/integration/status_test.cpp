// perm, reqscreen and idle against the real desktop the tests run in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/process.h"

using testing_support::runHelper;
using testing_support::runProgram;

namespace {

// Each call runs the helper anew. std::stod takes the leading number and ignores the newline after
// it; output without a number throws and fails the test.
double idleSeconds() {
    return std::stod(runHelper({"idle"}).out);
}

// A DISPLAY that is set but empty counts as no display.
bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

}  // namespace

TEST(Status, IdleFollowsRealInput) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "mousemove", "20", "30"}).status, 0);
    double fresh = idleSeconds();
    EXPECT_GE(fresh, 0.0);
    EXPECT_LT(fresh, 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    double later = idleSeconds();
    // The limit sits 0.1 s under the 1.2 s sleep, which leaves room for rounding in the printed
    // value.
    EXPECT_GE(later, 1.1);
    EXPECT_GT(later, fresh);
}

TEST(Status, ScreenAndAccessibilityAreGrantedOnTheTestDesktop) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto perm = nlohmann::json::parse(runHelper({"perm"}).out);
    EXPECT_EQ(perm["screen"], true);
    EXPECT_EQ(perm["ax"], true);
    EXPECT_EQ(nlohmann::json::parse(runHelper({"reqscreen"}).out),
              (nlohmann::json{{"screen", true}}));
}

// Needs no display, so unlike the tests above it is never skipped.
TEST(Status, WithoutDisplayOrBusesEverythingIsDeniedAndIdleIsZero) {
    // Unsetting the session address is not enough, since D-Bus clients may also look for a bus
    // socket in XDG_RUNTIME_DIR. The system bus has a default address, so it is pointed at a
    // missing socket instead of being unset.
    std::vector<std::string> env = {"/usr/bin/env",
                                    "-u",
                                    "DISPLAY",
                                    "-u",
                                    "DBUS_SESSION_BUS_ADDRESS",
                                    "-u",
                                    "XDG_RUNTIME_DIR",
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                    HELPER_BINARY};
    // Copies the prefix for each run; the arguments land after HELPER_BINARY, so env hands them to
    // the helper.
    auto withArgs = [&](std::vector<std::string> args) {
        auto argv = env;
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    };
    auto perm = nlohmann::json::parse(withArgs({"perm"}).out);
    EXPECT_EQ(perm["screen"], false);
    EXPECT_EQ(perm["ax"], false);
    EXPECT_EQ(withArgs({"reqscreen"}).out, "{\"screen\":false}\n");
    EXPECT_EQ(withArgs({"idle"}).out, "0.0\n");
}
