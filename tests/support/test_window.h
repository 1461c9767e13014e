// A test window: one `testwin` process (tests/tools/testwin.cpp) mapping one
// X window, kept for the life of the object and stopped by its pid after.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TestWindow {
  public:
    // Starts testwin with `args` and waits until the window manager framed
    // the window. `env` adds NAME=VALUE entries to its environment; "{pid}"
    // in a value becomes the test window's own process id.
    explicit TestWindow(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The client window id, 0 when the window never appeared.
    std::uint32_t id() const { return id_; }
    pid_t pid() const { return pid_; }
    // Sends one testwin command line and waits for its "ok".
    bool command(const std::string& line);

  private:
    std::string readLine(int timeoutMs);
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::uint32_t id_ = 0;
    std::string pending_;
};

}  // namespace testing_support
