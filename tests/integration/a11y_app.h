// Starting the GTK test application (tests/apps/a11yapp) and talking to it
// line by line; it is stopped by its pid when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace testing_support {

class A11yApp {
  public:
    // The application's standard error goes to `errorLog` when given, else
    // nowhere.
    explicit A11yApp(std::vector<std::string> args = {}, const std::string& errorLog = "") {
        std::string binary = std::string(HELPER_TOOLS_DIR) + "/../apps/a11yapp";
        args.insert(args.begin(), binary);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int err = errorLog.empty() ? open("/dev/null", O_WRONLY)
                                       : open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        ready_ = line(std::chrono::seconds(20)) == "ready";
    }
    ~A11yApp() {
        if (in_ >= 0) close(in_);
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        close(out_);
    }
    A11yApp(const A11yApp&) = delete;
    A11yApp& operator=(const A11yApp&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // Sends one command and waits for its "ok".
    bool command(const std::string& text) {
        std::string bytes = text + "\n";
        if (write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return false;
        return line(std::chrono::seconds(10)) == "ok";
    }

  private:
    std::optional<std::string> line(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string text = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return text;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            pending_.append(buf, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool ready_ = false;
    std::string pending_;
};

// Retries `probe` until it returns true or `timeout` passes.
template <class F>
bool eventually(F probe, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (probe()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return probe();
}

}  // namespace testing_support
