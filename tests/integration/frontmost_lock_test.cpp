// "locked" follows the session services, served here by test peers on
// private buses: logind on a stand-in system bus, the screen saver on a
// stand-in session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/test_window.h"

using nlohmann::json;
using testing_support::Background;
using testing_support::Coprocess;

namespace {

std::string tool(const std::string& name) {
    return std::string(HELPER_TOOLS_DIR) + "/" + name;
}

// A private message bus; its address is the first line it prints.
struct PrivateBus {
    Background daemon{
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
        {},
        Background::Stop::ByTerm};
    std::string address = daemon.readLine(10000);
};

// A logind or screen saver stand-in on `bus`.
std::unique_ptr<Background> peer(const PrivateBus& bus, const std::string& kind, bool locked,
                                 bool hang = false) {
    std::vector<std::string> argv{tool("session_peer"), bus.address, kind,
                                  locked ? "locked" : "unlocked"};
    if (hang) argv.push_back("--hang");
    auto p = std::make_unique<Background>(
        argv, std::vector<std::string>{},
        hang ? Background::Stop::ByTerm : Background::Stop::AtEndOfInput);
    EXPECT_EQ(p->readLine(10000), "ready");
    return p;
}

class FrontmostLock : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(system.address.empty());
        ASSERT_FALSE(session.address.empty());
        // The co-process inherits these buses in place of the real ones.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", system.address.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
    }

    bool locked(Coprocess& helper) {
        auto out = helper.ask({"frontmost"});
        if (!out) {
            ADD_FAILURE() << "no reply";
            return false;
        }
        return json::parse(*out)["locked"].get<bool>();
    }

    PrivateBus system, session;
};

}  // namespace

TEST_F(FrontmostLock, FollowsLogindsLockedHint) {
    auto logind = peer(system, "logind", false);
    auto saver = peer(session, "screensaver", true);  // not asked while logind answers
    Coprocess helper;
    EXPECT_FALSE(locked(helper));
    ASSERT_EQ(logind->ask("lock"), "ok");
    EXPECT_TRUE(locked(helper));
    ASSERT_EQ(logind->ask("unlock"), "ok");
    EXPECT_FALSE(locked(helper));
}

TEST_F(FrontmostLock, FallsBackToTheScreenSaverWithoutLogind) {
    auto saver = peer(session, "screensaver", true);
    Coprocess helper;
    EXPECT_TRUE(locked(helper));
    ASSERT_EQ(saver->ask("unlock"), "ok");
    EXPECT_FALSE(locked(helper));
}

TEST_F(FrontmostLock, ServicesThatNeverAnswerCountAsUnlockedAndDoNotHang) {
    auto logind = peer(system, "logind", true, true);
    auto saver = peer(session, "screensaver", true, true);
    Coprocess helper;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(locked(helper));
    // Each of the three calls gives up after 250 ms; a wide margin for a
    // loaded machine still tells a bounded wait from a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FrontmostLock, NoServiceMeansUnlocked) {
    Coprocess helper;
    EXPECT_FALSE(locked(helper));
}
