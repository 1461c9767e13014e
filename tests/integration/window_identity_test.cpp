// Each window is identified from its own hints and the X server's word, not
// from whatever another window claimed for the same pid: clients that lie
// (two applications in one process, sandboxed pid 1, a pid of no process, a
// tiny window claiming someone else's pid) never get a left-out
// application's pixels into a picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "capture/image.h"
#include "support/pixels.h"
#include "support/process.h"
#include "support/sanitizer_build.h"
#include "support/test_window.h"

using testing_support::Background;
using testing_support::Coprocess;
using testing_support::countColor;
using testing_support::runProgram;

namespace {

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

constexpr std::uint32_t kSecret = 0xff00ff;
const std::string kSecretWindow = "class=Secretapp,color=ff00ff,geometry=400x300+300+250";

std::unique_ptr<Background> xclaims(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(HELPER_TOOLS_DIR) + "/xclaims");
    return std::make_unique<Background>(args);
}

std::vector<std::uint32_t> ids(const std::string& line) {
    std::vector<std::uint32_t> out;
    std::stringstream in(line);
    for (std::uint32_t id; in >> id;) out.push_back(id);
    return out;
}

class Scratch {
  public:
    Scratch() {
        char dir[] = "/tmp/helper-identity.XXXXXX";
        path_ = mkdtemp(dir) ? dir : "/tmp";
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string base(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Pixels of the secret colour over `shots` display pictures with the rule
// that leaves "Secretapp" out.
long secretPixels(Coprocess& helper, const Scratch& scratch, int shots) {
    long total = 0;
    for (int i = 0; i < shots; ++i) {
        auto reply =
            helper.ask({"shot", "main", "0", scratch.base("s" + std::to_string(i)), "@secretapp"});
        if (!reply) return -1;
        for (const auto& path : nlohmann::json::parse(*reply)) {
            long n = countColor(helper::loadImage(path.get<std::string>()), kSecret);
            if (n < 0) return -1;
            total += n;
        }
    }
    return total;
}

}  // namespace

TEST(WindowIdentity, LyingClientsNeverLetALeftOutWindowIntoAPicture) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> clients;  // each one xclaims process
    } cases[] = {
        {"one process showing two applications",
         {{"--window", "class=Browserish,color=20a020,geometry=700x500+200+150", "--window",
           kSecretWindow}}},
        {"sandboxed processes that all claim pid 1",
         {{"--window", "class=Sandboxed,color=2020a0,geometry=700x500+200+150,pid=1"},
          {"--window", kSecretWindow + ",pid=1"}}},
        {"a pid that names no process", {{"--window", kSecretWindow + ",pid=1073741808"}}},
        {"a window without hints beside the left-out one in its process",
         {{"--window", kSecretWindow, "--window",
           "class=,instance=,color=ff00ff,geometry=300x200+800+500"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Background>> clients;
        for (const auto& args : c.clients) {
            clients.push_back(xclaims(args));
            ASSERT_FALSE(ids(clients.back()->readLine()).empty()) << "windows never framed";
        }
        Scratch scratch;
        Coprocess helper;
        EXPECT_EQ(secretPixels(helper, scratch, 5), 0);
        // A new process starts with nothing cached.
        ASSERT_EQ(
            runProgram({HELPER_BINARY, "shot", "main", "0", scratch.base("one"), "@secretapp"})
                .status,
            0);
        EXPECT_EQ(countColor(helper::loadImage(scratch.base("one") + ".jpg"), kSecret), 0);
    }
}

TEST(WindowIdentity, ATinyWindowClaimingAnotherProcessPidPoisonsNothing) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto secret = xclaims({"--hold", "--window", kSecretWindow});
    ASSERT_EQ(secret->readLine(), "held");
    auto attacker = xclaims({"--window", "class=Innocent,color=000000,geometry=1x1+0+0,pid=" +
                                             std::to_string(secret->pid())});
    ASSERT_FALSE(ids(attacker->readLine()).empty());

    Scratch scratch;
    Coprocess helper;
    // The attacker's window is seen first, while the secret one is not shown.
    ASSERT_GE(secretPixels(helper, scratch, 1), 0);
    ASSERT_FALSE(ids(secret->ask("map")).empty());
    EXPECT_EQ(secretPixels(helper, scratch, 5), 0) << "while the attacker runs";
    attacker.reset();
    EXPECT_EQ(secretPixels(helper, scratch, 5), 0) << "after the attacker quit";
}

TEST(WindowIdentity, FrontmostNamesTheActiveWindowsOwnApplication) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto both = xclaims({"--window", "class=Browserish,color=20a020,geometry=700x500+200+150",
                         "--window", kSecretWindow});
    std::vector<std::uint32_t> windows = ids(both->readLine());
    ASSERT_EQ(windows.size(), 2u);
    Coprocess helper;  // one process sees both windows
    for (std::uint32_t id : windows) {
        ASSERT_EQ(
            runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(id)}).status,
            0);
        auto reply = nlohmann::json::parse(*helper.ask({"frontmost"}));
        EXPECT_EQ(reply["app"], id == windows[0] ? "Browserish" : "Secretapp");
        EXPECT_EQ(reply["wid"], id);
    }
}

TEST(WindowIdentity, NoFrontApplicationOnceTheActiveWindowsClientDied) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto lone = xclaims({"--window", "class=Doomed,color=20a020,geometry=500x400+200+150"});
    std::vector<std::uint32_t> windows = ids(lone->readLine());
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(
        runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(windows[0])})
            .status,
        0);
    Coprocess helper;
    auto before = nlohmann::json::parse(*helper.ask({"frontmost"}));
    ASSERT_EQ(before["app"], "Doomed");
    kill(lone->pid(), SIGKILL);
    // Gone once the server has dropped the client (the process is reaped
    // when `lone` goes).
    for (int i = 0; i < 200; ++i) {
        if (runProgram({"/usr/bin/xprop", "-id", std::to_string(windows[0]), "WM_CLASS"}).status)
            break;
        usleep(10000);
    }
    // The window manager may keep the dead id as the active window for a
    // while: whatever it says, no client that holds that id range now is
    // named, in either mode.
    for (int i = 0; i < 3; ++i) {
        auto co = nlohmann::json::parse(*helper.ask({"frontmost"}));
        EXPECT_NE(co["app"], "Doomed");
        EXPECT_NE(co["app"], "helper");
        auto one = nlohmann::json::parse(testing_support::runHelper({"frontmost"}).out);
        EXPECT_NE(one["app"], "helper");
    }
    // The server hands the dead client's id range to the next client, whose
    // first window may get the very id the window manager still calls
    // active: while that window is not mapped and managed, it is not the
    // front.
    auto intruder = xclaims({"--hold", "--window", "class=Intruder,geometry=50x50+900+500"});
    ASSERT_EQ(intruder->readLine(), "held");
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(nlohmann::json::parse(*helper.ask({"frontmost"}))["app"], "Intruder");
        EXPECT_NE(nlohmann::json::parse(testing_support::runHelper({"frontmost"}).out)["app"],
                  "Intruder");
    }
}

// A window without a background takes the pixels beneath it when it maps or
// grows; mapped after the co-process took its redirect, over a left-out
// window, those pixels are the left-out application's.
TEST(SeededPixels, WindowsMappedOrGrownLaterNeverCarryLeftOutPixels) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto secret = xclaims({"--window", kSecretWindow});
    ASSERT_FALSE(ids(secret->readLine()).empty());
    Scratch scratch;
    Coprocess helper;
    ASSERT_EQ(secretPixels(helper, scratch, 1), 0);  // the redirect is taken here

    auto lazy = xclaims({"--window", "class=Busy,paint=no,geometry=300x200+350+300"});
    std::vector<std::uint32_t> window = ids(lazy->readLine());
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(secretPixels(helper, scratch, 3), 0) << "mapped over the left-out window";
    auto alone = helper.ask({"shot", "window", std::to_string(window[0]), scratch.base("w")});
    ASSERT_TRUE(alone);
    for (const auto& path : nlohmann::json::parse(*alone))
        EXPECT_EQ(countColor(helper::loadImage(path.get<std::string>()), kSecret), 0)
            << "in the window's own picture";

    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "windowsize", "--sync", std::to_string(window[0]),
                          "420", "320"})
                  .status,
              0);
    EXPECT_EQ(secretPixels(helper, scratch, 3), 0) << "grown over the left-out window";
}

// The same window mapped over the left-out one before the helper runs: the
// redirect that a one-shot run or a fresh co-process takes seeds it from the
// screen, which shows the left-out pixels there.
TEST(SeededPixels, WindowsMappedBeforeTheRedirectNeverCarryLeftOutPixels) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto secret = xclaims({"--window", kSecretWindow});
    ASSERT_FALSE(ids(secret->readLine()).empty());
    auto lazy = xclaims({"--window", "class=Busy,paint=no,geometry=300x200+350+300"});
    std::vector<std::uint32_t> window = ids(lazy->readLine());
    ASSERT_EQ(window.size(), 1u);
    Scratch scratch;
    for (const char* target : {"main", "window"}) {
        SCOPED_TRACE(target);
        for (int i = 0; i < 2; ++i) {
            const std::string base = scratch.base(std::string("one") + target + std::to_string(i));
            std::vector<std::string> args{HELPER_BINARY, "shot", target, "0", base, "@secretapp"};
            if (std::string(target) == "window") args[3] = std::to_string(window[0]);
            ASSERT_EQ(runProgram(args).status, 0);
            EXPECT_EQ(countColor(helper::loadImage(base + ".jpg"), kSecret), 0) << "one-shot";
        }
    }
    Coprocess helper;
    EXPECT_EQ(secretPixels(helper, scratch, 3), 0) << "a fresh co-process";
}

// A window without background mapped over a left-out one shows its pixels,
// and so does its pixmap after the left-out window closes, on the screen
// too, until it repaints: pictures taken once that window is gone keep
// hiding them.
TEST(SeededPixels, LeftOutPixelsStayHiddenAfterTheLeftOutWindowCloses) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    const std::vector<std::string> lazyWindow{"--window",
                                              "class=Busy,paint=no,geometry=300x200+350+300"};
    for (bool beforeTheRedirect : {true, false}) {
        SCOPED_TRACE(beforeTheRedirect ? "mapped over it before the redirect"
                                       : "mapped over it after the redirect");
        auto secret = xclaims({"--window", kSecretWindow});
        ASSERT_FALSE(ids(secret->readLine()).empty());
        std::unique_ptr<Background> lazy;
        auto mapLazy = [&] {
            lazy = xclaims(lazyWindow);
            return ids(lazy->readLine()).size() == 1;
        };
        if (beforeTheRedirect) {
            ASSERT_TRUE(mapLazy());
        }
        Scratch scratch;
        Coprocess helper;
        ASSERT_EQ(secretPixels(helper, scratch, 1), 0);  // the redirect is taken here
        if (!beforeTheRedirect) {
            ASSERT_TRUE(mapLazy());
            ASSERT_EQ(secretPixels(helper, scratch, 1), 0);
        }
        secret.reset();
        for (int i = 0; i < 200; ++i) {
            if (runProgram({"/usr/bin/xdotool", "search", "--class", "Secretapp"}).status) break;
            usleep(10000);
        }
        EXPECT_EQ(secretPixels(helper, scratch, 3), 0) << "after the left-out window closed";
    }
}

// Other clients wait while a picture holds the server: with thousands of
// windows, their owners are found before the grab, not under it.
// The sanitizer build does its work under the grab several times slower
// than the normal one (180-400 ms seen there), so only the normal build's
// wait is a measure of the program; the sanitizer build runs the same scene
// for its memory checks.
constexpr bool kGrabTimeMeasurable = !testing_support::kSanitizerBuild;

TEST(ServerGrab, ThousandsOfWindowsDoNotStallOtherClients) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto crowd = xclaims({"--many", "5000"});
    ASSERT_EQ(crowd->readLine(), "ready");
    // Then with a left-out window over hundreds of them: each picture
    // composes every window and checks the parts the left-out one seeded.
    std::unique_ptr<Background> secret;
    for (bool leftOut : {false, true}) {
        SCOPED_TRACE(leftOut ? "a left-out window mapped" : "nothing left out");
        if (leftOut) {
            secret = xclaims({"--window", kSecretWindow});
            ASSERT_FALSE(ids(secret->readLine()).empty());
        }
        Scratch scratch;
        Coprocess helper;
        ASSERT_EQ(secretPixels(helper, scratch, 1), 0);  // the redirect and first lookups
        auto probe = xclaims({"--latency", "3"});
        for (int i = 0; i < 4; ++i) ASSERT_EQ(secretPixels(helper, scratch, 1), 0);
        double longest = std::stod(probe->readLine());
        // Reading 5000 windows again under the grab costs a few tens of
        // milliseconds; finding their owners there, or a round trip per
        // remembered part, cost several times that.
        if (kGrabTimeMeasurable) {
            EXPECT_LT(longest, 120.0) << "a client waited " << longest << " ms for one round trip";
        }
    }
}

// A window under many left-out windows when the redirect is taken keeps its
// seeded parts as one part around all of them, hidden all the same.
TEST(SeededPixels, AWindowUnderManyLeftOutWindowsShowsNoneOfThem) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    auto lazy = xclaims({"--window", "class=Busy,paint=no,geometry=600x400+200+150"});
    ASSERT_EQ(ids(lazy->readLine()).size(), 1u);
    std::vector<std::string> args;
    for (int i = 0; i < 40; ++i)
        args.insert(args.end(), {"--window", "class=Secretapp,color=ff00ff,geometry=60x40+" +
                                                 std::to_string(220 + 13 * i) + "+" +
                                                 std::to_string(170 + 8 * i)});
    auto secrets = xclaims(args);
    ASSERT_EQ(ids(secrets->readLine()).size(), 40u);
    Scratch scratch;
    Coprocess helper;  // takes the redirect now, over all of them
    EXPECT_EQ(secretPixels(helper, scratch, 3), 0);
}

namespace {

// Waits (bounded) for an X client of `pid` to show a window; 0 when none did.
std::uint32_t shownWindowOf(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        auto found = runProgram(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        if (found.status == 0)
            if (std::vector<std::uint32_t> windows = ids(found.out); !windows.empty())
                return windows.back();
        usleep(50000);
    }
    return 0;
}

}  // namespace

// One application, however it is named, is left out by every rule that
// names it: by its desktop entry (one only this program sees), by its class,
// xterm by Debian's entry; with it a second process of it and a dialog
// another process shows for it. frontmost names it the same way, and a
// rule that names nothing of it leaves it in.
TEST(WindowIdentity, EveryNameOfAnApplicationLeavesItAndItsDialogsOut) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    Scratch scratch;
    std::filesystem::create_directories(scratch.base("data/applications"));
    std::ofstream(scratch.base("data/applications/lab.secret.desktop"))
        << "[Desktop Entry]\nType=Application\nExec=true\nName=Secret Lab\n"
        << "StartupWMClass=LabSecret\n";
    const std::vector<std::string> labRules = {"=lab.secret", "~secret", "@Secret Lab"};
    const std::string secretWindow = "400x300+300+250";
    auto labWindow = [&](const std::string& geometry) {
        return std::make_shared<testing_support::TestWindow>(std::vector<std::string>{
            "--class", "LabSecret", "--color", "ff00ff", "--geometry", geometry});
    };
    struct Scene {
        const char* what;
        std::vector<std::string> rules;
        std::string app, bundle;  // what frontmost names the first window
        std::function<std::vector<std::shared_ptr<void>>(std::uint32_t& front)> start;
    } scenes[] = {
        {"an entry only this program sees", labRules, "Secret Lab", "lab.secret",
         [&](std::uint32_t& front) -> std::vector<std::shared_ptr<void>> {
             auto w = labWindow(secretWindow);
             front = w->id();
             return {w};
         }},
        {"a second process of it", labRules, "Secret Lab", "lab.secret",
         [&](std::uint32_t& front) -> std::vector<std::shared_ptr<void>> {
             auto a = labWindow(secretWindow);
             auto b = labWindow("300x200+800+400");
             front = a->id();
             return {a, b};
         }},
        {"a dialog another process shows for it", labRules, "Secret Lab", "lab.secret",
         [&](std::uint32_t& front) -> std::vector<std::shared_ptr<void>> {
             auto main = labWindow(secretWindow);
             auto dialog = std::make_shared<testing_support::TestWindow>(std::vector<std::string>{
                 "--class", "Portal", "--color", "ff00ff", "--geometry", "250x150+900+150",
                 "--type", "dialog", "--transient-for", std::to_string(main->id())});
             front = main->id();
             return {main, dialog};
         }},
        {"no entry at all",
         {"@Nameless"},
         "Nameless",
         "",
         [&](std::uint32_t& front) -> std::vector<std::shared_ptr<void>> {
             auto w = std::make_shared<testing_support::TestWindow>(std::vector<std::string>{
                 "--class", "Nameless", "--color", "ff00ff", "--geometry", secretWindow});
             front = w->id();
             return {w};
         }},
        {"xterm by Debian's entry",
         {"=debian-xterm", "~xterm", "@XTerm"},
         "XTerm",
         "debian-xterm",
         [&](std::uint32_t& front) -> std::vector<std::shared_ptr<void>> {
             auto xterm = std::make_shared<Background>(
                 std::vector<std::string>{"/usr/bin/xterm", "-bg", "#ff00ff", "-geometry",
                                          "60x20+300+250"},
                 std::vector<std::string>{}, Background::Stop::ByTerm);
             front = shownWindowOf(xterm->pid());
             return {xterm};
         }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        std::uint32_t front = 0;
        std::vector<std::shared_ptr<void>> clients = scene.start(front);
        ASSERT_NE(front, 0u) << "never shown";
        ASSERT_EQ(
            runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(front)})
                .status,
            0);
        Coprocess helper({},
                         {"/usr/bin/env", "XDG_DATA_DIRS=" + scratch.base("data") + ":/usr/share"});
        auto named = nlohmann::json::parse(*helper.ask({"frontmost"}));
        EXPECT_EQ(named["app"], scene.app);
        EXPECT_EQ(named["bundle"], scene.bundle);
        for (const std::string& rule : scene.rules) {
            auto reply = helper.ask({"shot", "main", "0", scratch.base("main"), rule});
            ASSERT_TRUE(reply);
            EXPECT_EQ(countColor(helper::loadImage(scratch.base("main.jpg")), kSecret), 0) << rule;
            EXPECT_EQ(
                helper.ask({"shot", "window", std::to_string(front), scratch.base("w"), rule}),
                "[]")
                << rule;
        }
        ASSERT_TRUE(helper.ask({"shot", "main", "0", scratch.base("kept"), "=lab.nobody"}));
        EXPECT_GT(countColor(helper::loadImage(scratch.base("kept.jpg")), kSecret), 20000);
        EXPECT_EQ(helper.finish(), 0);
        EXPECT_EQ(helper.stderrText(), "");
    }
}
