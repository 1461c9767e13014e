// Waiting for a peer (a compositor, a bus, a server) with an end. Every wait
// of the platform layer on another process takes a deadline, so a peer that
// stopped (SIGSTOP, a debugger, a hung main loop) costs a bounded time and
// the command still gives its failure reply.
#pragma once

#include <chrono>

namespace helper::platform {

using Deadline = std::chrono::steady_clock::time_point;

// The deadline `span` from now.
Deadline deadlineAfter(std::chrono::milliseconds span);

// Milliseconds left until `deadline`, rounded up, and 0 once it has passed:
// what poll() and a D-Bus timeout take.
int millisecondsLeft(Deadline deadline);

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT), an error or a
// hang-up, or the deadline passes; an interrupted wait goes on. True when
// the descriptor is ready: the following read or write tells which it was.
bool waitForFd(int fd, short events, Deadline deadline);

}  // namespace helper::platform
