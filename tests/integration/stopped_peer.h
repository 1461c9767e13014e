// A peer stopped (SIGSTOP) under a running co-process and under one-shot
// runs: every command answers within a bound, the screenshot with its
// failure reply and the cause on standard error; once the peer continues,
// the next command finds it again and answers normally.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch_dir.h"

namespace stopped_peer {

// Loose on purpose: the commands answer within about 3 s (bench/tasks/
// stopped_peer.sh has the figures); a busy machine must not fail the test.
constexpr auto kBound = std::chrono::seconds(15);

// The pid of the process that accepts connections on a unix socket (the
// abstract name when `abstractName`), or -1.
inline pid_t socketPeer(const std::string& path, bool abstractName = false) {
    sockaddr_un addr{};
    std::size_t offset = abstractName ? 1 : 0;
    if (path.size() + offset >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    pid_t pid = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
        ucred cred{};
        socklen_t size = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) pid = cred.pid;
    }
    close(fd);
    return pid;
}

// The compositor behind WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR or a path).
inline pid_t waylandCompositor() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!display || !*display) return -1;
    std::string path =
        display[0] == '/' ? display : std::string(runtime ? runtime : "") + "/" + display;
    return socketPeer(path);
}

// Stops a process for the scope; it continues at the end, also when an
// assertion returns early.
class Stopped {
  public:
    explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~Stopped() { kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

  private:
    pid_t pid_;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One written picture: a JSON array of one path.
inline bool wrotePicture(const std::string& reply) {
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    return parsed.is_array() && parsed.size() == 1;
}

// `launcher` goes before the binary of both the co-process and the one-shot
// runs (an environment of their own).
inline void answersWhileStopped(pid_t peer, const std::vector<std::string>& launcher = {}) {
    using testing_support::Coprocess;
    ASSERT_GT(peer, 0) << "no peer to stop";
    testing_support::ScratchDir dir;
    auto oneShot = [&](std::vector<std::string> args) {
        if (launcher.empty()) return testing_support::runHelper(args);
        std::vector<std::string> argv = launcher;
        argv.push_back(HELPER_BINARY);
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::runProgram(argv);
    };
    Coprocess helper({}, launcher);
    auto before = helper.ask({"shot", "main", "0", dir / "before"});
    ASSERT_TRUE(before && wrotePicture(*before)) << before.value_or("(no reply)");
    {
        Stopped stopped(peer);
        auto start = std::chrono::steady_clock::now();
        auto one = oneShot({"shot", "main", "0", dir / "one"});
        EXPECT_LT(secondsSince(start), kBound.count()) << "one-shot shot";
        EXPECT_EQ(one.out, "[]\n");
        EXPECT_EQ(one.err.rfind("shot: 화면 목록 실패 ", 0), 0u) << one.err;
        for (const std::vector<std::string>& request : std::vector<std::vector<std::string>>{
                 {"frontmost"}, {"shot", "main", "0", dir / "co"}}) {
            start = std::chrono::steady_clock::now();
            helper.send(request);
            auto out = helper.out(kBound);
            ASSERT_TRUE(out) << request[0] << " gave no reply while the peer was stopped";
            EXPECT_LT(secondsSince(start), kBound.count()) << request[0];
            if (request[0] == "shot") {
                EXPECT_EQ(*out, "[]");
            } else if (request[0] == "frontmost") {
                EXPECT_TRUE(nlohmann::json::parse(*out).contains("app")) << *out;
            }
        }
    }
    // Continued: the next command of each kind finds the peer again.
    auto after = helper.ask({"shot", "main", "0", dir / "after"});
    EXPECT_TRUE(after && wrotePicture(*after)) << after.value_or("(no reply)");
    auto one = oneShot({"shot", "main", "0", dir / "one-after"});
    EXPECT_TRUE(wrotePicture(one.out)) << one.out << one.err;
    EXPECT_EQ(helper.finish(), 0);
    // Only the screenshot's own lines, one per failed shot.
    std::string err = helper.stderrText();
    EXPECT_TRUE(err.empty() || (err.rfind("shot: ", 0) == 0 && err.find('\n') == err.size() - 1))
        << err;
}

}  // namespace stopped_peer
