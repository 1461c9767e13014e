// The co-process under failing surroundings: its X server dies and comes
// back, its session bus vanishes, its input ends mid-line, its reader stops
// reading. Every request still gets its reply, and the process never hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/stopped_peer.h"
#include "support/process.h"

using namespace std::chrono_literals;
using testing_support::Coprocess;

namespace {

// A process of our own, started with fork/exec and killed at the end. When
// `displayFd` is given, the child's fd 3 is the write end of a pipe whose read
// end is returned there (for Xvfb -displayfd 3).
struct Child {
    pid_t pid = -1;
    explicit Child(std::vector<std::string> argv, int* displayFd = nullptr) {
        int pipes[2] = {-1, -1};
        if (displayFd && pipe(pipes) != 0) return;
        pid = fork();
        if (pid == 0) {
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (displayFd) dup2(pipes[1], 3);
            execvp(a[0], a.data());
            _exit(127);
        }
        if (displayFd) {
            close(pipes[1]);
            *displayFd = pipes[0];
        }
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Child() { stop(); }
};

// Starts an Xvfb that picks a free display itself and returns its number
// once it accepts clients (-1 on failure).
int startXvfb(std::unique_ptr<Child>& server) {
    int fd = -1;
    server = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, &fd);
    if (fd < 0) return -1;
    char buf[32] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? std::atoi(buf) : -1;
}

void waitForSocket(const std::string& path) {
    for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(10ms);
}

bool screenOf(Coprocess& helper) {
    auto reply = helper.ask({"reqscreen"});
    return reply && nlohmann::json::parse(*reply)["screen"] == true;
}

}  // namespace

TEST(Faults, XServerLostAndBackOnTheSameDisplay) {
    std::unique_ptr<Child> server;
    int n = startXvfb(server);
    ASSERT_GE(n, 0);
    std::string display = ":";  // appended, not ":" + ...: GCC 12 warns falsely (-Wrestrict)
    display += std::to_string(n);
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    // No buses: only the X side is under test here.
    Coprocess helper({}, {"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY=" + display,
                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    EXPECT_TRUE(screenOf(helper));

    server->stop();
    unlink(sock.c_str());
    // Hold the display number with a lock naming a live process (this one),
    // so that no other X server starting meanwhile takes it over.
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (FILE* f = fopen(lock.c_str(), "w")) {
        fprintf(f, "%10d\n", static_cast<int>(getpid()));
        fclose(f);
    }
    for (const char* command : {"perm", "reqscreen", "frontmost", "shot", "ax"}) {
        auto reply = helper.ask({command});
        ASSERT_TRUE(reply) << command << " got no reply after the X server died";
    }
    EXPECT_FALSE(screenOf(helper));
    EXPECT_EQ(helper.ask({"idle"}), "0.0");

    unlink(lock.c_str());
    server = std::make_unique<Child>(std::vector<std::string>{"Xvfb", display, "-nolisten", "tcp"});
    waitForSocket(sock);
    bool back = false;
    for (int i = 0; i < 100 && !(back = screenOf(helper)); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(back) << "no reconnect to the new X server";
    EXPECT_EQ(helper.finish(), 0);
    // The one line allowed: shot could not list the screen while it was gone.
    std::string err = helper.stderrText();
    EXPECT_TRUE(err.empty() ||
                (err.rfind("shot: 화면 목록 실패 ", 0) == 0 && err.find('\n') == err.size() - 1))
        << err;
}

TEST(Faults, XServerStoppedAndContinued) {
    std::unique_ptr<Child> server;
    int n = startXvfb(server);
    ASSERT_GE(n, 0);
    // No buses: only the X side is under test here.
    stopped_peer::answersWhileStopped(
        server->pid,
        {"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "WAYLAND_DISPLAY",
         "DISPLAY=:" + std::to_string(n), "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
}

TEST(Faults, SessionBusVanishingKeepsRepliesWithinTheirBound) {
    char dir[] = "/tmp/helper-bus.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string address = std::string("unix:path=") + dir + "/bus";
    Child bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    waitForSocket(std::string(dir) + "/bus");
    Coprocess helper({}, {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + address});
    auto perm = helper.ask({"perm"});
    ASSERT_TRUE(perm);
    // A bare bus has no accessibility service.
    EXPECT_EQ(nlohmann::json::parse(*perm)["ax"], false);

    bus.stop();
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto reply = helper.ask({"perm"});
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(reply);
        EXPECT_EQ(nlohmann::json::parse(*reply)["ax"], false);
        EXPECT_LT(took, 2s);
    }
    // The commands that read the accessibility tree and the lock state keep
    // their shape and their time bound without the bus.
    for (int i = 0; i < 2; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto front = helper.ask({"frontmost"});
        auto ax = helper.ask({"ax"});
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(front && ax);
        auto parsed = nlohmann::json::parse(*front);
        EXPECT_EQ(parsed.size(), 13u);
        EXPECT_EQ(parsed["focus"], "none");
        EXPECT_EQ(parsed["locked"], false);
        EXPECT_EQ(*ax, "");
        EXPECT_LT(took, 3s);
    }
    EXPECT_EQ(helper.finish(), 0);
    rmdir(dir);
}

TEST(Faults, InputEndingMidLineIsStillAnswered) {
    Coprocess helper;
    helper.sendRaw("[\"nosuch\"]\n[\"idle\"");  // the second line never ends
    EXPECT_EQ(helper.out(), "");
    EXPECT_EQ(helper.finish(), 0);
}

TEST(Faults, AReaderThatStopsReadingEndsTheProcessQuietly) {
    Coprocess helper;
    helper.closeOutput();
    for (int i = 0; i < 50; ++i) helper.sendRaw("[\"nosuch\"]\n");
    auto status = helper.waitExit(5s);
    ASSERT_TRUE(status) << "the co-process kept running with nobody reading";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(helper.stderrText(), "");
}
