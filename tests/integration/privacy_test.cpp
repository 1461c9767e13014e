// The privacy promise under churn: while windows of a left-out application
// map, move, raise, repaint and unmap without pause, not one of their pixels
// reaches any screenshot file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/pixels.h"
#include "support/process.h"
#include "support/test_window.h"

using testing_support::Coprocess;
using testing_support::countColor;
using testing_support::TestWindow;

namespace {

// The test below takes 200 rounds of screenshots through one co-process while a second thread
// keeps changing three magenta windows. It loads each picture named in the replies and adds up its
// magenta pixels, a sum that must stay zero. The two threads share only the windows, the stop flag
// and the move counter.
bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Must equal the ff00ff given to the windows, or the count would look for the wrong colour.
constexpr std::uint32_t kSecret = 0xff00ff;

}  // namespace

TEST(Privacy, ChurningLeftOutWindowsNeverReachAFile) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/helper-privacy.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    TestWindow backdrop({"--class", "Backdrop", "--color", "208020", "--geometry", "1200x800+50+50"});
    std::vector<std::unique_ptr<TestWindow>> secrets;
    for (int i = 0; i < 3; ++i) {
        // Gives 300x250+100+120, 360x250+350+210 and 420x250+600+300, so neighbours overlap and
        // raising one changes what is visible.
        std::string geometry = std::to_string(300 + 60 * i) + "x250+" + std::to_string(100 + 250 * i) + "+" +
                               std::to_string(120 + 90 * i);
        secrets.push_back(std::make_unique<TestWindow>(std::vector<std::string>{
            "--class", "Secretapp", "--title", "secret " + std::to_string(i), "--color", "ff00ff",
            "--geometry", geometry}));
        ASSERT_NE(secrets.back()->id(), 0u);
    }
    ASSERT_NE(backdrop.id(), 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    std::thread churn([&] {
        const char* steps[] = {"move 400 300", "raise", "unmap", "map", "color ff00ff",
                               "move 150 500", "raise", "resize 500 350", "move 700 200"};
        for (int n = 0; !stop; ++n) {
            auto& w = *secrets[n % secrets.size()];
            // Each step goes to all three windows before the next: n = 0 to 2 moves them, 3 to 5
            // raises them, and the nine steps repeat after 27 commands.
            w.command(steps[(n / secrets.size()) % std::size(steps)]);
            ++moves;
        }
    });

    Coprocess helper;
    long leaked = 0;
    int pictures = 0;
    for (int i = 0; i < 200; ++i) {
        std::string base = std::string(dir) + "/s" + std::to_string(i);
        auto reply = helper.ask({"shot", "all", "0", base, "@secretapp"});
        ASSERT_TRUE(reply) << "no reply to shot " << i;
        for (const auto& path : nlohmann::json::parse(*reply)) {
            long n = countColor(helper::loadImage(path.get<std::string>()), kSecret);
            // A negative count ends the test here, so it cannot cancel leaked pixels in the sum.
            ASSERT_GE(n, 0) << path;
            if (n > 0) ADD_FAILURE() << n << " pixels of the left-out application in " << path;
            leaked += n;
            ++pictures;
        }
    }
    stop = true;
    churn.join();
    EXPECT_EQ(leaked, 0) << "pixels of the left-out application in " << pictures << " pictures";
    // Without this minimum, replies that list no pictures would pass with zero leaked pixels.
    EXPECT_GE(pictures, 200);
    EXPECT_GT(moves.load(), 50) << "the windows hardly moved";
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
    // After a leak the folder stays, so the pictures named in the failures can be examined.
    if (leaked == 0) std::filesystem::remove_all(dir);
}
