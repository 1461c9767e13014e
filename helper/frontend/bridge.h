// wait: lets synchronous command code run asynchronous platform work to its
// end on the shared worker pool and take its result like an ordinary call.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>

namespace helper {

// Runs `task` on one of the shared worker threads. Tasks may submit further
// tasks, which is how asynchronous work hops from thread to thread.
void submitToPool(std::function<void()> task);

// Hands the work's result back to the waiting caller. Calling it more than
// once stores nothing further; never calling it leaves the caller waiting.
template <class T>
class Completion {
public:
    struct Shared {
        std::binary_semaphore done{0};
        std::optional<T> slot;  // empty until the work has stored its result
        std::atomic<bool> stored{false};
    };

    explicit Completion(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void operator()(T value) const {
        if (shared_->stored.exchange(true)) return;
        shared_->slot.emplace(std::move(value));
        shared_->done.release();
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Starts `work` as a detached job on the worker pool and blocks the calling
// thread (without spinning) until the work has handed over its result through
// the Completion it was given. The result slot is an optional of T, so a T
// that is itself "absent" (an empty std::optional image) is a stored result,
// not an empty slot.
template <class T>
T wait(std::function<void(Completion<T>)> work) {
    auto shared = std::make_shared<typename Completion<T>::Shared>();
    submitToPool([work = std::move(work), shared] { work(Completion<T>(shared)); });
    shared->done.acquire();
    return std::move(*shared->slot);
}

// The common case: work that is one blocking call on a worker thread.
template <class T>
T waitFor(std::function<T()> work) {
    return wait<T>([work = std::move(work)](Completion<T> complete) { complete(work()); });
}

}  // namespace helper
