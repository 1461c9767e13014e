// The shared worker pool behind wait(): a fixed set of threads started on
// first use, fed from one queue. Threads are detached and live as long as the
// process, like a platform's shared executor.
#include "frontend/bridge.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace helper {
namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;

    Pool() {
        unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        for (unsigned i = 0; i < count; ++i) std::thread([this] { serve(); }).detach();
    }

    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return !queue.empty(); });
                task = std::move(queue.front());
                queue.pop_front();
            }
            task();
        }
    }
};

Pool& pool() {
    // Never destroyed: detached workers may still touch it at exit.
    static Pool* instance = new Pool;
    return *instance;
}

}  // namespace

void submitToPool(std::function<void()> task) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        p.queue.push_back(std::move(task));
    }
    p.ready.notify_one();
}

}  // namespace helper
