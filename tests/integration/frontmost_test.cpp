// frontmost against real windows on the test desktop (Xvfb + openbox).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/x11/atoms.h"
#include "platform/x11/properties.h"
#include "support/process.h"
#include "support/test_window.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Coprocess;
using testing_support::runHelper;
using testing_support::runProgram;
using testing_support::TestWindow;

namespace {

// A DISPLAY that is set but empty counts as no display, just like one that is unset.
bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Runs the helper once in a fresh process, so nothing carries over from an earlier request. Each
// `env` item is a NAME=value pair that /usr/bin/env puts into the environment before it starts the
// helper; with none, the caller's environment passes through unchanged. The checks are EXPECT
// because a function that returns a value can't use ASSERT; output that isn't JSON makes the parse
// throw, which fails the test.
json frontmostNow(const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {HELPER_BINARY, "frontmost"});
    auto result = runProgram(argv);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    return json::parse(result.out);
}

// With --sync, xdotool returns only once the window is active, so a request made afterwards
// doesn't race the window manager. A failed ASSERT leaves this function only; the calling test
// carries on.
void activate(const TestWindow& w) {
    ASSERT_EQ(
        runProgram({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(w.id())}).status,
        0);
}

// Keeps the order of the reply, which the stacking test compares. The front window's title is a
// separate field and isn't part of this list.
std::vector<std::string> titles(const json& reply) {
    std::vector<std::string> out;
    for (const auto& entry : reply["wins"]) out.push_back(entry["title"]);
    return out;
}

bool listed(const json& reply, const std::string& title) {
    auto t = titles(reply);
    return std::find(t.begin(), t.end(), title) != t.end();
}

// Reads the property over the test process's own X connection, independently of the helper under
// test, so it can serve as the reference for what the window manager has set.
std::vector<std::uint32_t> cardinals(std::uint32_t window, xcb_atom_t property) {
    xcb_connection_t* conn = helper::x11::connection();
    auto reply =
        helper::x11::takeProperty(conn, helper::x11::requestProperty(conn, window, property));
    return helper::x11::items32(reply.get(), XCB_ATOM_CARDINAL);
}

// Polls until `done` holds (the window manager acts on its own time).
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Builds an X geometry string: 400, 300, 40, 100 gives "400x300+40+100".
std::string geometry(int w, int h, int x, int y) {
    return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

}  // namespace

// Stands outside the fixture on purpose: it needs no display, so it must not be skipped where
// there is none.
TEST(FrontmostWithoutDesktop, RepliesNeutrallyWithoutDisplayOrBuses) {
    // Unsetting the session address alone isn't enough, as a bus can also be found through
    // XDG_RUNTIME_DIR. The system bus has a default address when its variable is unset, so it is
    // pointed at a path that can't be connected to.
    auto result = runProgram(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR",
         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent", HELPER_BINARY, "frontmost"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Compared as text rather than parsed, so the order of the keys, the spacing and the closing
    // newline are fixed too.
    EXPECT_EQ(result.out,
              "{\"app\":\"\",\"bundle\":\"\",\"title\":\"\",\"wid\":0,\"secure\":false,"
              "\"typed\":\"\",\"field\":\"\",\"focus\":\"none\",\"toolong\":false,\"wins\":[],"
              "\"url\":\"\",\"locked\":false,\"asleep\":false}\n");
}

class Frontmost : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all.
        if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    }
};

TEST_F(Frontmost, ActiveWindowIsTheFrontWindowAndTitlesStayCurrent) {
    // The left window leaves its pid to the X server and its title to WM_NAME.
    TestWindow left({"--title", "fm-left", "--class", "LeftApp", "--geometry", "400x300+50+50",
                     "--no-pid", "--legacy-name"});
    TestWindow right(
        {"--title", "fm-right", "--class", "RightApp", "--geometry", "400x300+900+50"});
    // One process answers both requests below, so the second reply shows that neither the active
    // window nor its title is remembered from the first.
    Coprocess helper;

    activate(left);
    auto reply = json::parse(*helper.ask({"frontmost"}));
    EXPECT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply["title"], "fm-left");
    EXPECT_EQ(reply["wid"], left.id());
    EXPECT_EQ(reply["app"], "LeftApp");  // no desktop entry: the WM_CLASS class
    EXPECT_EQ(reply["bundle"], "");
    EXPECT_TRUE(listed(reply, "fm-right"));
    // The front window is reported in the top-level fields and must not appear again among the
    // others.
    EXPECT_FALSE(listed(reply, "fm-left"));
    EXPECT_EQ(reply["locked"], false);
    EXPECT_EQ(reply["asleep"], false);  // Xvfb has no power management

    activate(right);
    ASSERT_TRUE(right.command("title fm-right renamed"));
    reply = json::parse(*helper.ask({"frontmost"}));
    EXPECT_EQ(reply["title"], "fm-right renamed");
    EXPECT_EQ(reply["wid"], right.id());
    EXPECT_EQ(reply["app"], "RightApp");
    ASSERT_TRUE(listed(reply, "fm-left"));
    EXPECT_EQ(reply["wins"][0], (json{{"app", "LeftApp"}, {"bundle", ""}, {"title", "fm-left"}}));
}

// Each window misses at most one limit, 200 wide or 150 high, and none overlaps another, so being
// covered can't be the reason for a missing entry.
TEST_F(Frontmost, SizeLimitsCountTheWholeFrame) {
    std::vector<std::uint32_t> e;
    {
        // A throwaway window shows how much the window manager's frame adds; it is closed before
        // the measured ones open.
        TestWindow probe({"--title", "fm-probe"});
        e = cardinals(probe.id(), helper::x11::atoms()._NET_FRAME_EXTENTS);
    }
    ASSERT_EQ(e.size(), 4u);
    // The extents come as left, right, top, bottom. With 1, 1, 20, 5, dw is 2 and dh is 25, so the
    // exact window asks for 198x125 and its frame comes to 200x150.
    int dw = static_cast<int>(e[0] + e[1]), dh = static_cast<int>(e[2] + e[3]);
    TestWindow narrow({"--title", "fm-199", "--geometry", geometry(199 - dw, 300, 50, 50)});
    TestWindow low({"--title", "fm-149", "--geometry", geometry(300, 149 - dh, 300, 50)});
    TestWindow exact(
        {"--title", "fm-200x150", "--geometry", geometry(200 - dw, 150 - dh, 700, 50)});
    TestWindow front({"--title", "fm-front", "--geometry", "300x200+1500+700"});
    activate(front);
    auto reply = frontmostNow();
    EXPECT_EQ(reply["title"], "fm-front");
    EXPECT_FALSE(listed(reply, "fm-199"));
    EXPECT_FALSE(listed(reply, "fm-149"));
    EXPECT_TRUE(listed(reply, "fm-200x150"));
}

TEST_F(Frontmost, HiddenFaintAndCoveredWindowsAreNotListed) {
    TestWindow minimised({"--title", "fm-minimised", "--geometry", "400x300+50+50", "--minimize"});
    TestWindow elsewhere({"--title", "fm-desktop-2", "--geometry", "400x300+500+50"});
    TestWindow faint({"--title", "fm-faint", "--geometry", "400x300+950+50", "--opacity", "0.49"});
    // Together with the window at 0.49 this pins the threshold: an opacity of exactly one half is
    // still listed.
    TestWindow half({"--title", "fm-half", "--geometry", "400x300+1400+50", "--opacity", "0.5"});
    TestWindow inside({"--title", "fm-inside", "--geometry", "300x200+200+600"});
    TestWindow beyond({"--title", "fm-beyond", "--geometry", "300x200+800+600"});
    // Covers x from 100 to 1000 and y from 500 to 900. The inside window ends at x 500 and y 800;
    // the beyond window runs on to x 1100. The other windows end above y 500, so this one doesn't
    // hide them.
    TestWindow front({"--title", "fm-front", "--geometry", "900x400+100+500"});
    // Desktops count from 0, so 1 is the second one.
    ASSERT_EQ(runProgram({"/usr/bin/xdotool", "set_desktop_for_window",
                          std::to_string(elsewhere.id()), "1"})
                  .status,
              0);
    activate(front);
    ASSERT_TRUE(eventually([&] {
        return cardinals(elsewhere.id(), helper::x11::atoms()._NET_WM_DESKTOP) ==
               std::vector<std::uint32_t>{1};
    }));
    xcb_atom_t state = helper::x11::atoms()._NET_WM_STATE;
    // The state property holds a list of atoms, so the hidden one is searched for among them.
    ASSERT_TRUE(eventually([&] {
        xcb_connection_t* conn = helper::x11::connection();
        auto r = helper::x11::takeProperty(
            conn, helper::x11::requestProperty(conn, minimised.id(), state));
        auto atoms = helper::x11::items32(r.get(), XCB_ATOM_ATOM);
        return std::find(atoms.begin(), atoms.end(), helper::x11::atoms()._NET_WM_STATE_HIDDEN) !=
               atoms.end();
    }));
    auto reply = frontmostNow();
    EXPECT_EQ(reply["title"], "fm-front");
    EXPECT_FALSE(listed(reply, "fm-minimised"));
    EXPECT_FALSE(listed(reply, "fm-desktop-2"));
    EXPECT_FALSE(listed(reply, "fm-faint"));
    EXPECT_TRUE(listed(reply, "fm-half"));
    EXPECT_FALSE(listed(reply, "fm-inside"));  // wholly behind the front window
    EXPECT_TRUE(listed(reply, "fm-beyond"));   // reaches out of it
}

TEST_F(Frontmost, NineEligibleWindowsGiveTheFirstEightInStackingOrder) {
    std::vector<std::unique_ptr<TestWindow>> windows;
    // Each window is shifted by 150 and 60 pixels from the one before, so a strip of every older
    // one stays visible and only the limit of eight can drop fm-w0.
    for (int i = 0; i < 9; ++i)
        windows.push_back(std::make_unique<TestWindow>(
            std::vector<std::string>{"--title", "fm-w" + std::to_string(i), "--geometry",
                                     geometry(400, 300, 40 + i * 150, 40 + i * 60)}));
    TestWindow front({"--title", "fm-front", "--geometry", "300x200+1550+820"});
    activate(front);
    auto reply = frontmostNow();
    EXPECT_EQ(reply["title"], "fm-front");
    // Newer windows stack above older ones; the oldest is the ninth.
    EXPECT_EQ(titles(reply), (std::vector<std::string>{"fm-w8", "fm-w7", "fm-w6", "fm-w5", "fm-w4",
                                                       "fm-w3", "fm-w2", "fm-w1"}));
}

TEST_F(Frontmost, ApplicationsAreNamedFromTheirDesktopEntries) {
    fs::path root = fs::temp_directory_path() / ("fm-apps-" + std::to_string(getpid()));
    fs::create_directories(root / "applications");
    // The temporary stream closes at the end of the statement, so the entry is complete on disk
    // before any helper reads it.
    std::ofstream(root / "applications" / "org.example.FmViewer.desktop")
        << "[Desktop Entry]\nType=Application\nExec=true\nName=Viewer\nName[de]=Betrachter\n";
    std::ofstream(root / "applications" / "fm-notes.desktop")
        << "[Desktop Entry]\nType=Application\nExec=true\nName=Notes\nStartupWMClass=FmNotes\n";
    std::string launched = "GIO_LAUNCHED_DESKTOP_FILE=" +
                           (root / "applications" / "org.example.FmViewer.desktop").string();
    // Matched through StartupWMClass, since the class FmNotes differs from the file name fm-notes.
    // The viewer's entry has no such key and is found through the launch variables instead.
    TestWindow notes({"--title", "fm-notes", "--class", "FmNotes", "--geometry", "400x300+50+50"});
    TestWindow viewer({"--title", "fm-viewer", "--class", "Viewer", "--geometry", "400x300+900+50"},
                      {launched, "GIO_LAUNCHED_DESKTOP_FILE_PID={pid}"});
    activate(viewer);
    // LANGUAGE and LC_ALL are emptied because they would take precedence over LC_MESSAGES. The
    // data home names a directory that is never created, which keeps the user's own entries out.
    auto reply =
        frontmostNow({"XDG_DATA_DIRS=" + root.string(), "XDG_DATA_HOME=" + (root / "none").string(),
                      "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=de_DE.UTF-8"});
    EXPECT_EQ(reply["app"], "Betrachter");
    EXPECT_EQ(reply["bundle"], "org.example.FmViewer");
    ASSERT_TRUE(listed(reply, "fm-notes"));
    // The entry has no German name, so the plain Name is used.
    EXPECT_EQ(reply["wins"][0],
              (json{{"app", "Notes"}, {"bundle", "fm-notes"}, {"title", "fm-notes"}}));
    fs::remove_all(root);
}

TEST_F(Frontmost, WindowsComingAndGoingWhileListedAreSimplyLeftOut) {
    TestWindow front({"--title", "fm-steady", "--geometry", "300x200+1500+800"});
    activate(front);
    std::atomic<bool> done = false;
    std::thread churn([&] {
        // Each round opens a window, changes it and closes it again at the end of the scope. The
        // cap of 200 ends the thread even if the flag is never set.
        for (int i = 0; !done && i < 200; ++i) {
            TestWindow passing(
                {"--title", "fm-passing", "--geometry", geometry(400, 300, 20 * (i % 40), 100)});
            passing.command(i % 2 ? "unmap" : "title fm-passing renamed");
        }
    });
    Coprocess helper;
    for (int i = 0; i < 40; ++i) {
        auto out = helper.ask({"frontmost"});
        ASSERT_TRUE(out);
        auto reply = json::parse(*out);
        EXPECT_EQ(reply.size(), 13u);
        // New windows take the focus, so the front moves between them; a
        // front window that vanished before it was listed leaves the title empty.
        std::string title = reply["title"];
        EXPECT_TRUE(title.empty() || title.rfind("fm-", 0) == 0) << title;
        EXPECT_LE(reply["wins"].size(), 8u);
    }
    // Set before the join, which would otherwise wait for all the remaining rounds.
    done = true;
    churn.join();
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}
