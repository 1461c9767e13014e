// Child processes for tests.
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

// ctest kills a test that runs into its timeout; block-buffered output would
// die with it, and the log would not show which step the test was at.
const bool kLineBufferedOutput = [] {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}();

// How long a program may take to end once its input has ended, and how long
// a one-shot run may take at all, before it is killed and the test fails.
constexpr std::chrono::seconds kExitBound{20};
constexpr std::chrono::seconds kRunBound{150};
// How long the output of a program that has ended may stay open.
constexpr std::chrono::seconds kGrace{2};

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// What each thread of a live process is doing: its name, the kernel
// function it sleeps in and the system call it is in, and, where gdb is
// installed, every thread's stack. The failure message of a stuck process.
std::string threadsOf(pid_t pid) {
    std::ostringstream text;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string task = tasks + "/" + entry->d_name;
            text << "  thread " << entry->d_name << " " << firstLine(task + "/comm") << ": in "
                 << firstLine(task + "/wchan") << ", syscall " << firstLine(task + "/syscall")
                 << "\n";
        }
        ::closedir(dir);
    }
    if (::access("/usr/bin/gdb", X_OK) == 0) {
        std::string command = "/usr/bin/gdb -batch -nx -p " + std::to_string(pid) +
                              " -ex 'thread apply all bt' </dev/null 2>/dev/null";
        if (std::FILE* gdb = ::popen(command.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, gdb)) > 0) text.write(buf, n);
            ::pclose(gdb);
        }
    }
    return text.str();
}

pid_t spawn(const std::vector<std::string>& argv, int& in, int& out, int& err) {
    int pin[2], pout[2], perr[2];
    if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        dup2(perr[1], 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    in = pin[1];
    out = pout[0];
    err = perr[0];
    return pid;
}

int statusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The process's exit status once it has ended; nothing while it runs.
std::optional<int> exited(pid_t pid) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid) return statusOf(status);
    return std::nullopt;
}

// Kills a process that overstayed its bound, reaps it, and fails the test
// with what its threads were doing.
int killStuck(pid_t pid, const std::string& what) {
    std::string threads = threadsOf(pid);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ADD_FAILURE() << what << " (pid " << pid << "); killed. Its threads were:\n" << threads;
    return statusOf(status);
}

// Reads what `fd` holds now, without waiting (a descendant that inherited
// the other end may keep it open after the process itself has ended); true
// at the end of the data.
bool drainInto(int fd, std::string& sink) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) sink.append(buf, static_cast<size_t>(n));
    return n == 0;
}

}  // namespace

Result runProgram(const std::vector<std::string>& argv, const std::string& input) {
    signal(SIGPIPE, SIG_IGN);
    int in, out, err;
    pid_t pid = spawn(argv, in, out, err);
    Result result;
    size_t written = 0;
    if (input.empty()) {
        close(in);
        in = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + kRunBound;
    bool outOpen = true, errOpen = true;
    std::optional<int> status;
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out, POLLIN, 0};
        if (errOpen) fds[n++] = {err, POLLIN, 0};
        if (in >= 0) fds[n++] = {in, POLLOUT, 0};
        if (poll(fds, n, static_cast<int>(std::min<long>(left.count(), 100))) == 0 && !status &&
            (status = exited(pid)))
            // Ended, but a descendant holds its output open: what it wrote
            // is in the pipe already.
            deadline = std::min(deadline, std::chrono::steady_clock::now() + kGrace);
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in) {
                ssize_t w = write(in, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(in);
                    in = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else {
                (fds[i].fd == out ? outOpen : errOpen) = false;
            }
        }
    }
    if (outOpen || errOpen) {
        // Out of time: the program still runs, or a descendant of it holds
        // its output open.
        if (!status) status = exited(pid);
        if (!status)
            status = killStuck(
                pid, argv[0] + " did not end within " + std::to_string(kRunBound.count()) + " s");
        drainInto(out, result.out);
        drainInto(err, result.err);
    }
    if (in >= 0) close(in);
    close(out);
    close(err);
    if (!status) {
        auto until = std::chrono::steady_clock::now() + kExitBound;
        while (!(status = exited(pid)) && std::chrono::steady_clock::now() < until) usleep(5000);
        if (!status)
            status = killStuck(pid, argv[0] + " closed its output but did not exit within " +
                                        std::to_string(kExitBound.count()) + " s");
    }
    result.status = *status;
    return result;
}

Result runHelper(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{HELPER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, input);
}

std::string requestLine(const std::vector<std::string>& request) {
    return nlohmann::json(request).dump();
}

Coprocess::Coprocess(std::vector<std::string> extraArgs, std::vector<std::string> launcher) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv = std::move(launcher);
    argv.push_back(HELPER_BINARY);
    argv.push_back("--helper");
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    pid_ = spawn(argv, in_, out_, err_);
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

Coprocess::~Coprocess() {
    if (pid_ > 0) finish();
    for (int fd : {in_, out_, err_})
        if (fd >= 0) close(fd);
}

void Coprocess::sendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(in_, bytes.data() + done, bytes.size() - done);
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

void Coprocess::send(const std::vector<std::string>& request) {
    sendRaw(requestLine(request) + "\n");
}

std::optional<std::string> Coprocess::reply(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Every request is answered well within the bound: a process
            // still running here is stuck, and each later request would
            // wait as long again.
            if (pid_ > 0 && !(status_ = exited(pid_)))
                status_ = killStuck(pid_, "the co-process gave no reply within " +
                                              std::to_string(timeout.count()) + " ms");
            if (status_) pid_ = -1;
            return std::nullopt;
        }
        // Standard error is read as it comes, so a process that writes a
        // lot there never blocks on a full pipe.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        if (fds[1].revents && drainInto(err_, errText_)) {
            close(err_);
            err_ = -1;
        }
        if (!fds[0].revents) continue;
        char buf[65536];
        ssize_t r = read(out_, buf, sizeof buf);
        if (r <= 0) return std::nullopt;
        pending_.append(buf, static_cast<size_t>(r));
    }
}

std::optional<std::string> Coprocess::out(std::chrono::milliseconds timeout) {
    auto line = reply(timeout);
    if (!line) return std::nullopt;
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("out") || !parsed["out"].is_string())
        return std::nullopt;
    return parsed["out"].get<std::string>();
}

std::optional<std::string> Coprocess::ask(const std::vector<std::string>& request) {
    send(request);
    return out();
}

void Coprocess::closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
}

std::optional<int> Coprocess::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        if (auto status = exited(pid_)) {
            pid_ = -1;
            status_ = status;
            if (in_ >= 0) close(in_);
            in_ = -1;
            if (out_ >= 0) close(out_);
            out_ = -1;
            if (err_ >= 0) {
                drainInto(err_, errText_);
                close(err_);
            }
            err_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        usleep(10000);
    }
    return status_;
}

int Coprocess::finish() {
    if (pid_ <= 0) return status_.value_or(-1);
    if (in_ >= 0) close(in_);
    in_ = -1;
    // The replies still on their way are read meanwhile: a process blocked
    // writing to a full pipe would never see its input end.
    auto deadline = std::chrono::steady_clock::now() + kExitBound;
    std::optional<int> status;
    while (!(status = exited(pid_))) {
        if (std::chrono::steady_clock::now() > deadline) {
            status = killStuck(pid_, "the co-process did not exit within " +
                                         std::to_string(kExitBound.count()) +
                                         " s of the end of its input");
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
        poll(fds, n, 10);
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            int& fd = fds[i].fd == out_ ? out_ : err_;
            if (drainInto(fd, &fd == &out_ ? pending_ : errText_)) {
                close(fd);
                fd = -1;
            }
        }
    }
    for (int* fd : {&out_, &err_}) {
        if (*fd < 0) continue;
        drainInto(*fd, fd == &out_ ? pending_ : errText_);
        close(*fd);
        *fd = -1;
    }
    pid_ = -1;
    status_ = status;
    return *status;
}

std::string Coprocess::stderrText() {
    if (err_ >= 0) drainInto(err_, errText_);
    return errText_;
}

}  // namespace testing_support
