// Accessibility clients that misbehave on purpose (tests/tools/fake_a11y_app):
// a flood of focus events, thousands of made-up application names on the
// registry, and huge texts. Each costs the co-process bounded memory and
// time, and the next reply comes promptly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/process.h"
#include "support/sanitizer_build.h"
#include "support/test_window.h"

using testing_support::Background;
using testing_support::Coprocess;
using testing_support::runProgram;

namespace {

bool haveDesktop() {
    const char* d = std::getenv("DISPLAY");
    return d && *d && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

// The fake application, its window active.
struct FakeApp {
    std::unique_ptr<Background> process;
    std::uint32_t window = 0;

    explicit FakeApp(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(HELPER_TOOLS_DIR) + "/fake_a11y_app");
        process = std::make_unique<Background>(args);
        std::string ready = process->readLine();
        if (!ready.starts_with("ready ")) return;
        window = static_cast<std::uint32_t>(std::stoul(ready.substr(6)));
        if (runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(window)})
                .status != 0)
            window = 0;
    }
};

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

// AddressSanitizer keeps freed memory aside (its quarantine), so resident
// memory says nothing about growth in that build.
constexpr bool kMemoryMeasurable = !testing_support::kSanitizerBuild;

template <class F>
double secondsOf(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(HostileAccessibility, AFocusEventFloodCostsNeitherMemoryNorTheNextReply) {
    if (!haveDesktop()) GTEST_SKIP() << "needs the test desktop";
    FakeApp app({});
    ASSERT_NE(app.window, 0u);
    Coprocess helper;
    auto first = helper.ask({"frontmost"});  // starts following the focus
    ASSERT_TRUE(first);
    ASSERT_EQ(nlohmann::json::parse(*first)["app"], "Fakeapp");
    long before = residentKiB(helper.pid());
    ASSERT_EQ(app.process->ask("flood 2", 30000), "ok");
    long after = residentKiB(helper.pid());
    std::optional<std::string> reply;
    double took = secondsOf([&] { reply = helper.ask({"frontmost"}); });
    ASSERT_TRUE(reply);
    // Unbounded, the flood grew the idle co-process by hundreds of MB per
    // second and the next reply waited seconds for the queue.
    if (kMemoryMeasurable) {
        EXPECT_LT(after - before, 16 * 1024) << "KiB grown during the flood";
    }
    EXPECT_LT(took, 1.5) << "seconds for the reply after the flood";
}

TEST(HostileAccessibility, MadeUpApplicationNamesDoNotSlowFrontmost) {
    if (!haveDesktop()) GTEST_SKIP() << "needs the test desktop";
    FakeApp app({});
    ASSERT_NE(app.window, 0u);
    ASSERT_EQ(app.process->ask("fake 30000", 120000), "ok");
    Coprocess helper;
    ASSERT_TRUE(helper.ask({"frontmost"}));
    for (int i = 0; i < 3; ++i) {
        double took = secondsOf([&] { ASSERT_TRUE(helper.ask({"frontmost"})); });
        EXPECT_LT(took, 1.0) << "seconds for a frontmost in the co-process";
    }
    double once = secondsOf([] { testing_support::runHelper({"frontmost"}); });
    EXPECT_LT(once, 1.0) << "seconds for a one-shot frontmost";
    // And after their maker is gone (they cost 1.6 s, the whole focus budget, before).
    app.process.reset();
    double after = secondsOf([] { testing_support::runHelper({"frontmost"}); });
    EXPECT_LT(after, 1.0) << "seconds for a one-shot frontmost after the client quit";
}

// A co-process reads the registry's list again only when the registry
// announces a change: an application that registers is found by the very
// next frontmost, and one that registers after another left too.
TEST(HostileAccessibility, AnApplicationThatJustRegisteredIsSeenByTheNextFrontmost) {
    if (!haveDesktop()) GTEST_SKIP() << "needs the test desktop";
    FakeApp first({});
    ASSERT_NE(first.window, 0u);
    Coprocess helper;
    auto before = helper.ask({"frontmost"});
    ASSERT_TRUE(before);
    ASSERT_EQ(nlohmann::json::parse(*before)["focus"], "none");  // it has no focus to find
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "registered beside another" : "registered after one left");
        FakeApp newcomer({"--elements", "1", "--focused"});  // registered and active now
        ASSERT_NE(newcomer.window, 0u);
        auto reply = helper.ask({"frontmost"});
        ASSERT_TRUE(reply);
        EXPECT_EQ(nlohmann::json::parse(*reply)["focus"], "AXStaticText/");
    }
}

TEST(HostileAccessibility, HugeTextsGiveABoundedAxReplyInTime) {
    if (!haveDesktop()) GTEST_SKIP() << "needs the test desktop";
    FakeApp app({"--elements", "3000", "--text-bytes", "100000"});
    ASSERT_NE(app.window, 0u);
    testing_support::Result r;
    double took = secondsOf([&] { r = testing_support::runHelper({"ax"}); });
    EXPECT_LT(took, 6.0) << "seconds for ax (its budget is 4)";
    EXPECT_GT(r.out.size(), 100000u) << "the texts were read";
    EXPECT_LE(r.out.size(), 1024u * 1024u + 1u);
}
