// Test windows driven through testwin's standard input.
#include "support/test_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

std::vector<std::string> testwinArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(HELPER_TOOLS_DIR) + "/testwin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

Background::Background(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       Stop stop)
    : stop_(stop) {
    // Writing to a child that has ended then fails with an error, which ask() turns into an empty
    // answer, instead of killing the test. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    int pin[2], pout[2];
    // Close-on-exec keeps these ends out of other children, where a stray copy of the write end
    // would hide the end of input. The dup2 copies on 0 and 1 lack the flag and survive execv.
    if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC)) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        // execv keeps the process id, so the id read here is the one the started program has: with
        // id 4321, "A={pid}" becomes "A=4321".
        std::string self = std::to_string(getpid());
        for (std::string entry : env) {
            for (size_t at; (at = entry.find("{pid}")) != std::string::npos;)
                entry.replace(at, 5, self);
            // putenv keeps the pointer it is given, so the string must outlive this loop's
            // `entry`.
            putenv(strdup(entry.c_str()));
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv fails; _exit skips the exit handlers and buffered output copied from
        // the parent.
        _exit(127);
    }
    close(pin[0]);
    // With our copy of the write end closed, read() can report the end of output once the child is
    // gone.
    close(pout[1]);
    in_ = pin[1];
    out_ = pout[0];
}

namespace {

// Also reaps the process, so after true its pid must not be signalled or waited for again.
bool exitsWithin(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

Background::~Background() {
    // This close is the end of input that Stop::AtEndOfInput waits on below.
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ <= 0) return;
    // Our own tools quit at the end of their input; others get SIGTERM.
    if (stop_ == Stop::AtEndOfInput && exitsWithin(pid_, 1000)) return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a stopped process acts on SIGTERM only once it runs
    if (exitsWithin(pid_, 1000)) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string Background::ask(const std::string& line, int timeoutMs) {
    std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    return readLine(timeoutMs);
}

std::string Background::readLine(int timeoutMs) {
    // The deadline is set once, so output arriving in pieces does not extend the wait. Bytes after
    // the first line feed stay in pending_ for the next call.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return {};
        pollfd fd{out_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        pending_.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace testing_support

namespace testing_support {

TestWindow::TestWindow(const std::vector<std::string>& args, const std::vector<std::string>& env)
    : process_(testwinArgv(args), env) {
    // strtoul gives 0 for an empty or non-numeric line, so a timeout, an early exit and a bad
    // first line all end in the throw below.
    id_ = static_cast<std::uint32_t>(std::strtoul(process_.readLine().c_str(), nullptr, 10));
    if (id_ == 0) throw std::runtime_error("testwin: the window was never managed");
}

}  // namespace testing_support
