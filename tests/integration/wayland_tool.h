// A test program started for one test: it is read line by line, and stopped
// by closing its standard input (then by its pid) when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wayland_testing {

class Tool {
  public:
    explicit Tool(std::vector<std::string> argv, std::vector<std::string> env = {}) {
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);  // toolkits chatter on standard error
            for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Tool() { stop(); }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The next line the program prints, without its line feed.
    std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string l = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return l;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            pending_.append(buf, static_cast<size_t>(n));
        }
    }

    // Reads lines until one equals `wanted`.
    bool waitFor(const std::string& wanted,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (auto l = line(std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())))
            if (*l == wanted) return true;
        return false;
    }

    // For programs that do not end with their input (a bus daemon).
    void terminateOnStop() { terminate_ = true; }

    void stop() {
        if (pid_ <= 0) return;
        if (in_ >= 0) close(in_);
        in_ = -1;
        if (terminate_) kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool terminate_ = false;
    std::string pending_;
};

// True inside scripts/with-wayland.sh: a Wayland compositor and an X server.
inline bool inWaylandHarness() {
    const char* w = std::getenv("WAYLAND_DISPLAY");
    const char* d = std::getenv("DISPLAY");
    return w && *w && d && *d;
}

inline std::string tool(const std::string& name) {
    return std::string(HELPER_TOOLS_DIR) + "/" + name;
}

}  // namespace wayland_testing
