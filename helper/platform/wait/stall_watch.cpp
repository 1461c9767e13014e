// One thread, started with the first check, sleeping until a command has
// overstayed.
#include "platform/wait/stall_watch.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace helper::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> commandStart;  // set while a command runs
    std::vector<std::function<void()>> checks;
    bool threadStarted = false;
    std::uint64_t serial = 0;

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return commandStart.has_value(); });
            const Clock::time_point start = *commandStart;
            Clock::time_point next = start + kStallAfter;
            auto ended = [&] { return commandStart != start; };
            while (!changed.wait_until(lock, next, ended)) {
                std::vector<std::function<void()>> toRun = checks;
                lock.unlock();
                for (const auto& check : toRun) check();
                lock.lock();
                next = Clock::now() + kStallEvery;
            }
        }
    }
};

Watch& watch() {
    // Never destroyed: the detached thread may still use it at exit.
    static Watch* instance = new Watch;
    return *instance;
}

}  // namespace

CommandWatch::CommandWatch() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    w.commandStart = Clock::now();
    ++w.serial;
    w.changed.notify_all();
}

CommandWatch::~CommandWatch() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    w.commandStart.reset();
    w.changed.notify_all();
}

std::uint64_t commandSerial() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    return w.serial;
}

void addStallCheck(std::function<void()> check) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    w.checks.push_back(std::move(check));
    // The thread starts with the first check: processes whose commands
    // never reach such a peer (pack, ocr) never start it. It takes up the
    // command already running.
    if (!w.threadStarted) {
        std::thread([&w] { w.serve(); }).detach();
        w.threadStarted = true;
    }
}

}  // namespace helper::platform
