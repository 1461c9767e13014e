// A watch over the running command for waits that cannot carry a deadline
// of their own: xcb waits for a reply without any limit. While a command
// runs longer than kStallAfter, the checks registered here run on the
// watch's own thread every kStallEvery; a check that finds its peer stopped
// breaks that peer's connection, which ends the blocked wait with an error
// the command turns into its failure reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace helper::platform {

constexpr std::chrono::milliseconds kStallAfter{1000};
constexpr std::chrono::milliseconds kStallEvery{1000};

// Arms the watch for one command, from construction to destruction.
// Commands run one at a time; nesting is not supported.
class CommandWatch {
  public:
    CommandWatch();
    ~CommandWatch();
    CommandWatch(const CommandWatch&) = delete;
    CommandWatch& operator=(const CommandWatch&) = delete;
};

// Counts commands: changes with every CommandWatch, so a wait that gave up
// on a peer can be given up at once for the rest of the same command and
// tried again by the next one.
std::uint64_t commandSerial();

// Adds a check, run on the watch's thread while a command overstays. Checks
// live for the life of the process and must bound their own waits.
void addStallCheck(std::function<void()> check);

}  // namespace helper::platform
