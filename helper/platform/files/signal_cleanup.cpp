// A fixed table of paths the signal handler may read at any moment: a slot
// is filled first and marked ready after, so the handler never sees half a
// path, and it calls nothing but unlink() and the signal functions.
#include "platform/files/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace helper::files {
namespace {

enum State : int { kFree, kFilling, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

constexpr int kSlots = 16;
Slot slots[kSlots];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void removeAndStop(int signal) {
    int saved = errno;
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
    errno = saved;
    // The handler was reset on entry (SA_RESETHAND): the signal now ends the
    // process as it would have without us.
    ::raise(signal);
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : kSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;  // ignored, or someone else's handler: leave it
            struct sigaction action {};
            action.sa_handler = removeAndStop;
            sigemptyset(&action.sa_mask);
            for (int other : kSignals) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESETHAND | SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

}  // namespace

int rememberTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    installOnce();
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel))
            continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(kReady, std::memory_order_release);
        return i;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace helper::files
