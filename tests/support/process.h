// Starting programs from tests: one-shot runs with captured output, and a
// live co-process to talk to line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// Runs `argv` (argv[0] a path) with `input` on standard input and waits for
// it to end: at most 150 s, after which it is killed and the test fails.
Result runProgram(const std::vector<std::string>& argv, const std::string& input = "");

// Runs the helper binary in one-shot mode with `args`.
Result runHelper(const std::vector<std::string>& args, const std::string& input = "");

// A `helper --helper` process; send() writes one request, reply() reads one
// reply line (without the line feed), nothing after the timeout.
class Coprocess {
  public:
    // `launcher` is put before the binary, e.g. {"/usr/bin/env", "DISPLAY=:9"}.
    explicit Coprocess(std::vector<std::string> extraArgs = {},
                       std::vector<std::string> launcher = {});
    ~Coprocess();
    Coprocess(const Coprocess&) = delete;
    Coprocess& operator=(const Coprocess&) = delete;

    void sendRaw(const std::string& bytes);
    void send(const std::vector<std::string>& request);
    // A process still running when the timeout expires is stuck: it is
    // killed, and the test fails with what each of its threads was doing.
    std::optional<std::string> reply(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The "out" string of the next reply (parsed), or nothing.
    std::optional<std::string> out(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // send() then out().
    std::optional<std::string> ask(const std::vector<std::string>& request);
    // Stops reading the process's standard output (closes our end).
    void closeOutput();
    // Waits up to `timeout` for the process to end by itself; its exit status.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // Closes standard input and returns the exit status. A process that has
    // not exited 20 s later is killed, and the test fails with what each of
    // its threads was doing.
    int finish();
    std::string stderrText();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;  // once the process has ended and been reaped
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;
    std::string errText_;
};

// A JSON array of strings, as a request line (no line feed).
std::string requestLine(const std::vector<std::string>& request);

}  // namespace testing_support
