// Programs a test keeps running beside it: any helper process spoken to by
// lines on its standard input and output (`Background`), and a test window
// (`TestWindow`: one `testwin` process mapping one X window). Each is
// stopped by its pid when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class Background {
  public:
    // How the process is asked to stop before it is killed.
    enum class Stop { AtEndOfInput, ByTerm };
    // Starts argv (argv[0] a path). `env` adds NAME=VALUE entries to its
    // environment; "{pid}" in a value becomes the process's own id.
    explicit Background(const std::vector<std::string>& argv,
                        const std::vector<std::string>& env = {}, Stop stop = Stop::AtEndOfInput);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    // The next output line without its line feed; empty after the timeout.
    std::string readLine(int timeoutMs = 20000);
    // Writes one line and returns the next output line.
    std::string ask(const std::string& line, int timeoutMs = 10000);

  private:
    Stop stop_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

class TestWindow {
  public:
    // Starts testwin with `args` and waits until the window manager framed
    // the window; throws when it never does.
    explicit TestWindow(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});

    // The client window id.
    std::uint32_t id() const { return id_; }
    pid_t pid() const { return process_.pid(); }
    // Sends one testwin command line and waits for its "ok".
    bool command(const std::string& line) { return process_.ask(line) == "ok"; }

  private:
    Background process_;
    std::uint32_t id_ = 0;
};

}  // namespace testing_support
