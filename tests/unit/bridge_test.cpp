// The blocking bridge: results handed over from worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "frontend/bridge.h"

using helper::Completion;
using helper::wait;

// Exercises the blocking bridge, where wait starts work on another thread, passes it a Completion
// and returns the value handed to that. The tests cover an immediate result, an empty one, work
// that changes threads, repeated waits and the cost of waiting.
TEST(Bridge, ReturnsAResultStoredBeforeTheWaitBegins) {
    // Nothing may touch the caller's locals after done(): the caller may
    // already have returned.
    auto value = wait<std::vector<std::string>>(
        [](Completion<std::vector<std::string>> done) { done({"/tmp/a.jpg"}); });
    EXPECT_EQ(value, std::vector<std::string>{"/tmp/a.jpg"});
}

TEST(Bridge, AnAbsentResultIsAResultNotAnEmptySlot) {
    using Image = std::optional<int>;
    // The result type is itself an optional, so a bridge that took an empty value for "not
    // finished" would never return here.
    Image image = wait<Image>([](Completion<Image> done) { done(std::nullopt); });
    EXPECT_FALSE(image.has_value());
}

TEST(Bridge, WorkMayHopAcrossThreadsBeforeFinishing) {
    auto mainThread = std::this_thread::get_id();
    std::atomic<int> hops{0};
    int value = wait<int>([&](Completion<int> done) {
        EXPECT_NE(std::this_thread::get_id(), mainThread);
        // done is captured by copy because each lambda may outlive the one that started it; hops
        // is captured by reference, so its last increment must come before done(42).
        helper::submitToPool([&, done] {
            ++hops;
            std::thread([&, done] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                ++hops;
                helper::submitToPool([&, done] {
                    ++hops;
                    done(42);
                });
            }).detach();
        });
    });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(hops.load(), 3);
}

TEST(Bridge, TwoWaitsInARowEachGetTheirOwnResult) {
    int first = helper::waitFor<int>([] { return 1; });
    int second = wait<int>([](Completion<int> done) {
        done(2);
        done(3);  // a second hand-over is ignored
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(Bridge, TheCallerSleepsWhileWaiting) {
    // std::clock counts processor time, not elapsed time, so the 300 ms sleep should add almost
    // nothing.
    auto cpuBefore = std::clock();
    int v = helper::waitFor<int>([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 7;
    });
    double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_EQ(v, 7);
    EXPECT_LT(cpuSeconds, 0.1);  // a spinning wait would burn ~0.3 s
}
