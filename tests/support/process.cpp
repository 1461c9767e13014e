// Child processes for tests.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace testing_support {
namespace {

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

int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void drainInto(int fd, std::string& sink) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) sink.append(buf, static_cast<size_t>(n));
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
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out, POLLIN, 0};
        if (errOpen) fds[n++] = {err, POLLIN, 0};
        if (in >= 0) fds[n++] = {in, POLLOUT, 0};
        poll(fds, n, -1);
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
    if (in >= 0) close(in);
    close(out);
    close(err);
    result.status = waitStatus(pid);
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
    if (pid_ > 0) {
        finish();
    }
}

void Coprocess::sendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(in_, bytes.data() + done, bytes.size() - done);
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

void Coprocess::send(const std::vector<std::string>& request) { sendRaw(requestLine(request) + "\n"); }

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
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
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
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            if (in_ >= 0) close(in_);
            in_ = -1;
            if (out_ >= 0) close(out_);
            out_ = -1;
            fcntl(err_, F_SETFL, 0);
            drainInto(err_, errText_);
            close(err_);
            err_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        usleep(10000);
    }
    return std::nullopt;
}

int Coprocess::finish() {
    if (pid_ <= 0) return -1;
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (out_ >= 0) {
        drainInto(out_, pending_);
        close(out_);
        out_ = -1;
    }
    int status = waitStatus(pid_);
    fcntl(err_, F_SETFL, 0);
    drainInto(err_, errText_);
    close(err_);
    pid_ = -1;
    return status;
}

std::string Coprocess::stderrText() {
    if (err_ >= 0) drainInto(err_, errText_);
    return errText_;
}

}  // namespace testing_support
