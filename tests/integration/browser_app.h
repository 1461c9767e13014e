// Starting a real browser for tests in a process group of its own, with a
// fresh profile and no network but loopback, and stopping the whole group
// by its id afterwards. The test process becomes the subreaper of the
// browser's helper processes, so every one of them is waited for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class BrowserProcess {
  public:
    BrowserProcess(std::vector<std::string> argv, std::vector<std::string> env = {}) {
        char dir[] = "/tmp/helper-browser.XXXXXX";
        profile_ = mkdtemp(dir);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // The marker may stand inside an argument (--user-data-dir=@PROFILE@).
        for (auto& arg : argv)
            if (auto at = arg.find("@PROFILE@"); at != std::string::npos)
                arg.replace(at, 9, profile_);
        writePrefs();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    ~BrowserProcess() {
        kill(-pid_, SIGTERM);
        if (!reapGroup(std::chrono::seconds(5))) {
            kill(-pid_, SIGKILL);
            reapGroup(std::chrono::seconds(5));
        }
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    pid_t group() const { return pid_; }
    const std::string& profile() const { return profile_; }
    // `pid` is one of this browser's processes.
    bool owns(pid_t pid) const { return pid > 0 && getpgid(pid) == pid_; }

  private:
    void writePrefs() {
        // Firefox reads user.js from the profile; everything but loopback
        // goes to a closed port.
        std::ofstream prefs(profile_ + "/user.js");
        for (const char* line : {
                 R"(user_pref("network.proxy.type", 1);)",
                 R"(user_pref("network.proxy.http", "127.0.0.1");)",
                 R"(user_pref("network.proxy.http_port", 9);)",
                 R"(user_pref("network.proxy.ssl", "127.0.0.1");)",
                 R"(user_pref("network.proxy.ssl_port", 9);)",
                 R"(user_pref("network.proxy.socks", "127.0.0.1");)",
                 R"(user_pref("network.proxy.socks_port", 9);)",
                 R"(user_pref("network.proxy.no_proxies_on", "127.0.0.1");)",
                 R"(user_pref("browser.shell.checkDefaultBrowser", false);)",
                 R"(user_pref("browser.startup.homepage_override.mstone", "ignore");)",
                 R"(user_pref("browser.aboutwelcome.enabled", false);)",
                 R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
                 R"(user_pref("datareporting.healthreport.uploadEnabled", false);)",
                 R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
                 R"(user_pref("app.update.disabledForTesting", true);)",
                 R"(user_pref("browser.sessionstore.resume_from_crash", false);)",
                 R"(user_pref("network.captive-portal-service.enabled", false);)",
                 R"(user_pref("network.connectivity-service.enabled", false);)",
             })
            prefs << line << "\n";
    }
    bool reapGroup(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            pid_t done = waitpid(-pid_, &status, WNOHANG);
            if (done < 0) return true;  // no process of the group is left
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t pid_ = -1;
    std::string profile_;
};

}  // namespace testing_support
