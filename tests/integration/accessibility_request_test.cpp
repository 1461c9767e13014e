// reqax switches accessibility on for a session that has it off, on a
// private session bus whose accessibility bus the request itself starts.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

using namespace std::chrono_literals;
using testing_support::Coprocess;
using testing_support::runProgram;

namespace {

// The pids of this process's children, read from /proc.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: comm may hold spaces, so read after ')'.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid())
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// A session bus of the test's own, in a scratch runtime directory, with no
// display and in-memory settings: the accessibility bus it starts on demand
// (the system's launcher, by D-Bus activation) touches neither the test
// desktop nor any stored settings. The test process is made a subreaper, so
// the services the bus starts stay its descendants and are stopped and
// reaped at the end.
class PrivateSession : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        char dir[] = "/tmp/helper-reqax.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        address_ = "unix:path=" + dir_ + "/bus";
        environment_ = {"/usr/bin/env",
                        "-u",
                        "DISPLAY",
                        "-u",
                        "WAYLAND_DISPLAY",
                        "-u",
                        "AT_SPI_BUS_ADDRESS",
                        "XDG_RUNTIME_DIR=" + dir_,
                        "XDG_CONFIG_HOME=" + dir_,
                        "XDG_CACHE_HOME=" + dir_,
                        "GSETTINGS_BACKEND=memory",
                        "DBUS_SESSION_BUS_ADDRESS=" + address_};
        if (fork() == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<std::string> argv = environment_;
            for (const char* a : {"dbus-daemon", "--session", "--nofork", "--nopidfile"})
                argv.push_back(a);
            argv.push_back("--address=" + address_);
            std::vector<char*> args;
            for (auto& s : argv) args.push_back(s.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        std::string socket = dir_ + "/bus";
        for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(access(socket.c_str(), F_OK), 0);
    }

    // Everything below this process: the bus, then what it started, which
    // comes to this process as each parent ends.
    void TearDown() override {
        for (std::vector<pid_t> left = children(); !left.empty(); left = children()) {
            for (pid_t pid : left) kill(pid, SIGKILL);
            for (pid_t pid : left) waitpid(pid, nullptr, 0);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        std::filesystem::remove_all(dir_);
    }

    // `helper ARGS...` one-shot in the private session.
    std::string helper(std::vector<std::string> args) {
        std::vector<std::string> argv = environment_;
        argv.push_back(HELPER_BINARY);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv).out;
    }

    std::string dir_, address_;
    std::vector<std::string> environment_;
};

bool axOf(const std::string& reply) {
    return nlohmann::json::parse(reply).at("ax") == true;
}

}  // namespace

TEST_F(PrivateSession, ReqaxSwitchesAccessibilityOnForTheSessionBeyondTheProcess) {
    {
        Coprocess co({}, environment_);
        // Off by default, and asking never starts the accessibility bus.
        auto before = co.ask({"perm"});
        ASSERT_TRUE(before);
        EXPECT_FALSE(axOf(*before));
        EXPECT_EQ(co.ask({"ax"}), "");

        auto start = std::chrono::steady_clock::now();
        auto request = co.ask({"reqax"});
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(request);
        EXPECT_EQ(*request, R"({"ax":true})");
        EXPECT_LT(took, 3s);

        auto after = co.ask({"perm"});
        ASSERT_TRUE(after);
        EXPECT_TRUE(axOf(*after));
        co.finish();
    }
    // The switch belongs to the session, not to the process that asked.
    EXPECT_TRUE(axOf(helper({"perm"})));
    // Asking again when it is on already answers at once, the same way.
    EXPECT_EQ(helper({"reqax"}), "{\"ax\":true}\n");
}

TEST(AccessibilityRequest, WithoutASessionBusAnswersFalse) {
    auto start = std::chrono::steady_clock::now();
    auto result = runProgram({"/usr/bin/env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u",
                              "XDG_RUNTIME_DIR", HELPER_BINARY, "reqax"});
    EXPECT_EQ(result.out, "{\"ax\":false}\n");
    EXPECT_EQ(result.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
