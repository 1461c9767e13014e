// poll() against a deadline.
#include "platform/wait/deadline.h"

#include <poll.h>

#include <cerrno>

namespace helper::platform {

Deadline deadlineAfter(std::chrono::milliseconds span) {
    return std::chrono::steady_clock::now() + span;
}

int millisecondsLeft(Deadline deadline) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitForFd(int fd, short events, Deadline deadline) {
    for (;;) {
        int left = millisecondsLeft(deadline);
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, left);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace helper::platform
