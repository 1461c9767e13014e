// The KDE desktop (KWin on its virtual backend): pictures with applications
// left out, window pictures, the window list, the front application and
// idle time, all through KWin itself; plus the rules over KWin's window
// report that need no compositor.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "capture/image.h"
#include "integration/stopped_peer.h"
#include "integration/wayland_tool.h"
#include "platform/identity/resolver.h"
#include "platform/kwin/compose.h"
#include "platform/kwin/identity.h"
#include "platform/kwin/outputs.h"
#include "platform/kwin/snapshot.h"
#include "platform/kwin/window_script.h"
#include "platform/session/bus.h"
#include "support/pixels.h"
#include "support/process.h"
#include "support/sanitizer_build.h"
#include "support/scratch_dir.h"

using helper::kwin::Box;
using helper::kwin::KWinWindow;
using helper::kwin::Output;
using helper::kwin::Snapshot;
using testing_support::Coprocess;
using testing_support::countColor;
using testing_support::runHelper;
using testing_support::runProgram;
using testing_support::ScratchDir;
using wayland_testing::Tool;
using wayland_testing::tool;

namespace {

// ---- KWin's window report as plain data ---------------------------------

KWinWindow window(std::string uuid, pid_t pid, std::string appId, Box frame, int stacking) {
    // Flags such as minimized, desktopWindow and ordinary keep their defaults here; a test sets
    // the ones it needs afterwards.
    KWinWindow w;
    w.uuid = std::move(uuid);
    w.pid = pid;
    w.desktopFileName = std::move(appId);
    // The caption repeats the app id, so a record in the window list can be recognised by name. An
    // empty app id gives an empty caption.
    w.caption = w.desktopFileName;
    w.frame = frame;
    w.stackingOrder = stacking;
    return w;
}

// The report names the top window (order 5) before the bottom one (order 1), so reading them back
// as bottom, top shows that the parser sorts by stackingOrder and does not keep the report's
// order.
TEST(KWinReport, ReadsWindowsInStackingOrderAndNumbersThemByUuid) {
    auto parsed = helper::kwin::parseSnapshot(R"({
        "screens": [[0, 0, 1280, 720], [1280, 0, 1920, 1080]],
        "active": "{0000002a-0000-4000-8000-000000000000}",
        "windows": [
          {"id": "{0000002a-0000-4000-8000-000000000000}", "pid": 7, "caption": "top",
           "frame": [10.6, 20, 300, 200], "stackingOrder": 5, "opacity": 0.5},
          {"id": "{ffffffff-0000-4000-8000-000000000000}", "pid": 8, "caption": "bottom",
           "frame": [0, 0, 100, 100], "stackingOrder": 1, "minimized": true},
          {"id": "no frame", "stackingOrder": 0}
        ]})");
    // parseSnapshot gives either a Snapshot or a text saying what failed; std::get on the wrong
    // one would throw, so the test stops here first.
    ASSERT_TRUE(std::holds_alternative<Snapshot>(parsed));
    const Snapshot& s = std::get<Snapshot>(parsed);
    // The third entry has an id but no frame. It is dropped by itself and does not spoil the rest
    // of the report.
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_EQ(s.windows[0].caption, "bottom");
    EXPECT_TRUE(s.windows[0].minimized);
    // The fraction is cut, not rounded: 10.6 becomes 10.
    EXPECT_EQ(s.windows[1].frame, (Box{10, 20, 300, 200}));
    EXPECT_DOUBLE_EQ(s.windows[1].opacity, 0.5);
    EXPECT_EQ(s.screens.size(), 2u);
    EXPECT_EQ(s.activeUuid, "{0000002a-0000-4000-8000-000000000000}");

    // The number comes from the first group of the uuid read as hexadecimal: 0000002a is 42. The
    // next case fills all 32 bits, which a signed 32-bit number could not hold, and text that is
    // not hexadecimal gives 0.
    EXPECT_EQ(helper::kwin::windowNumber("{0000002a-0000-4000-8000-000000000000}"), 42u);
    EXPECT_EQ(helper::kwin::windowNumber("{ffffffff-0000-4000-8000-000000000000}"), 0xffffffffu);
    EXPECT_EQ(helper::kwin::windowNumber("{xyz}"), 0u);

    // Empty text, a list instead of an object, a report without screens and a windows field of the
    // wrong type must each come back as an error text, not as an empty Snapshot that would look
    // like a desktop without windows.
    for (const char* broken : {"", "[]", "{\"windows\": []}", "{\"windows\": 1, \"screens\": []}"})
        EXPECT_TRUE(std::holds_alternative<std::string>(helper::kwin::parseSnapshot(broken)))
            << broken;
}

TEST(KWinReport, CompositionLeavesOutEveryWindowOfAnExcludedProcess) {
    // No such processes run, so each window is judged by its own app id;
    // the excluded process's popup has none and goes by its pid.
    Snapshot s;
    s.screens = {{0, 0, 1000, 800}};
    // The last three windows belong to an application no rule hides, so each can stay out for one
    // reason alone: {5} starts at x 2000 beside a screen 1000 wide, {6} is minimised and {7} is on
    // another desktop.
    s.windows = {window("{1}", 999901, "plasmashell", {0, 0, 1000, 800}, 0),
                 window("{2}", 999902, "test.red", {10, 10, 300, 200}, 1),
                 window("{3}", 999903, "test.secret", {50, 50, 300, 200}, 2),
                 window("{4}", 999903, "", {200, 200, 100, 50}, 3),
                 window("{5}", 999904, "test.red", {2000, 10, 300, 200}, 4),
                 window("{6}", 999904, "test.red", {10, 10, 300, 200}, 5),
                 window("{7}", 999904, "test.red", {10, 10, 300, 200}, 6)};
    s.windows[0].desktopWindow = true;
    // This is the popup of {3}: same pid, no app id. Since it is not an ordinary window, the
    // window list further down puts it on layer 1.
    s.windows[3].ordinary = false;
    s.windows[5].minimized = true;
    s.windows[6].onCurrentDesktop = false;
    // The rule looks at the app id alone and so says nothing about the popup {4}. That one stays
    // out because exclusionOf carries the verdict on {3} over to pid 999903.
    helper::capture::Excluded excluded = [](const helper::capture::App& app) {
        return app.bundleId == "test.secret";
    };
    std::vector<std::string> chosen;
    for (const KWinWindow& w :
         helper::kwin::composition(s, s.screens[0], helper::kwin::exclusionOf(s, excluded)))
        chosen.push_back(w.uuid);
    // Bottom to top: the desktop and red; not the secret window or its
    // popup, nor windows off the screen, minimised or on another desktop.
    EXPECT_EQ(chosen, (std::vector<std::string>{"{1}", "{2}"}));

    // Without rules only the windows that do not show stay out.
    EXPECT_EQ(helper::kwin::composition(s, s.screens[0], {}).size(), 4u);

    // The window list runs front to back, without the desktop surface.
    std::vector<std::string> names;
    std::vector<std::int64_t> layers;
    for (const auto& r : helper::kwin::windowRecords(s)) {
        // The fallbacks tell a missing value from an empty one: the popup's name must be present
        // and empty, which would not read as "?".
        names.push_back(r.name.value_or("?"));
        layers.push_back(r.layer.value_or(-1));
    }
    // The popup {4} comes first with its empty caption, then {3} and {2}. The red windows {5}, {6}
    // and {7} do not show and are not listed, so test.red stands here once.
    EXPECT_EQ(names, (std::vector<std::string>{"", "test.secret", "test.red"}));
    EXPECT_EQ(layers, (std::vector<std::int64_t>{1, 0, 0}));
}

TEST(KWinCompose, PastesOverTheCanvasWithCoverageAndOpacity) {
    // A 3x1 canvas of black; each case pastes one 2x1 picture.
    struct Case {
        const char* what;
        std::uint8_t alpha;
        bool premultiplied;
        double opacity;
        // The canvas column of the picture's left edge. At -1 the picture's second pixel lands on
        // column 0, at 2 its first pixel lands on column 2; the other pixel must be dropped and
        // not wrap round or write outside the canvas.
        int x;
        std::uint8_t red0, red1, red2;  // canvas red channel afterwards
    };
    for (const Case& c : {Case{"opaque", 255, false, 1.0, 1, 0, 200, 200},
                          Case{"half covered", 128, false, 1.0, 0, 100, 100, 0},
                          Case{"premultiplied", 128, true, 1.0, 0, 200, 200, 0},
                          Case{"faded window", 255, false, 0.5, 0, 100, 100, 0},
                          Case{"cut off on the left", 255, false, 1.0, -1, 200, 0, 0},
                          Case{"cut off on the right", 255, false, 1.0, 2, 0, 0, 200}}) {
        // Each case gets a fresh canvas, so no colour left by an earlier case can satisfy a later
        // one.
        helper::Bitmap canvas = helper::kwin::blankCanvas(3, 1);
        // Two pixels of four bytes make a row of 8 bytes. In BGRA order the 200 is the red byte
        // and c.alpha the coverage.
        helper::Bitmap picture{
            2, 1, 8, helper::PixelFormat::BGRA, {0, 0, 200, c.alpha, 0, 0, 200, c.alpha}};
        helper::kwin::paste(canvas, picture, c.premultiplied, c.x, 0, c.opacity);
        // Red is byte 2 of each four-byte pixel, so the three columns have it at 2, 6 and 10.
        EXPECT_EQ(canvas.pixels[2], c.red0) << c.what;
        EXPECT_EQ(canvas.pixels[6], c.red1) << c.what;
        EXPECT_EQ(canvas.pixels[10], c.red2) << c.what;
        // The canvas stays opaque even where a half-covered picture was pasted.
        EXPECT_EQ(canvas.pixels[3], 255) << c.what;
    }
}

TEST(KWinOutputs, TakeKWinsOrderAndKeepTheRestInTheirs) {
    const Output a{"A", {0, 0, 10, 10}}, b{"B", {10, 0, 10, 10}}, c{"C", {20, 0, 10, 10}};
    struct Case {
        std::vector<std::string> order;
        std::vector<Output> expected;
    } cases[] = {
        {{}, {a, b, c}},               // no order announced: Wayland's own
        {{"C", "A", "B"}, {c, a, b}},  // the primary first
        {{"B"}, {b, a, c}},            // unnamed ones after, as they came
        {{"X", "C"}, {c, a, b}},       // names of screens gone count for nothing
    };
    // The outputs go in as a, b, c in each case, so a different result can come from the announced
    // order alone.
    for (const Case& t : cases) EXPECT_EQ(helper::kwin::inOrder({a, b, c}, t.order), t.expected);
}

// ---- A live KWin session -------------------------------------------------

constexpr std::uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kSecret = 0xffff00, kPopup = 0xff00ff;

// The paths a shot reply names.
std::vector<std::string> paths(const std::string& reply) {
    // With exceptions turned off, text that is not JSON becomes a discarded value. That is no
    // array either, so the next line handles both.
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    // A bad reply becomes a one-entry list holding the reply itself: it cannot pass for the empty
    // list of a refused picture, and a failed comparison prints it.
    if (!parsed.is_array()) return {"(not a list: " + reply + ")"};
    return parsed.get<std::vector<std::string>>();
}

using Paths = std::vector<std::string>;

// Resolves symbolic links and relative parts, and throws when the file does not exist.
std::string canonical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

// KWin's screenshot service serves only programs whose desktop entry lists
// it: the binary under test gets one in KWin's own data folder, the way the
// package installs one. KWin notices a new entry by itself within a few
// seconds; until it does, pictures are refused.
void authoriseHelper() {
    // The ASSERTs in here leave this function alone, not its caller, so SetUpTestSuite has to look
    // for a fatal failure afterwards.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(dataHome && *dataHome) << "the KWin harness sets XDG_DATA_HOME";
    std::string exe = canonical(HELPER_BINARY);
    // The hash of the path gives each build location an entry of its own: builds in different
    // folders do not overwrite each other's, and a later run of the same build finds its entry
    // again.
    std::string entry = std::string(dataHome) + "/applications/helper-under-test-" +
                        std::to_string(std::hash<std::string>{}(exe)) + ".desktop";
    if (!std::filesystem::exists(entry)) {
        std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
        // The stream is a temporary and closes at the end of this statement, so the entry is
        // complete on disk before the service cache is rebuilt below.
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=helper under test\n"
                             << "Exec=" << exe << "\nNoDisplay=true\n"
                             << "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
        // Rebuilds KDE's cache of desktop entries. An entry that was there already skips this and
        // goes straight to the probing.
        runProgram({"/usr/bin/kbuildsycoca5"});
    }
    ScratchDir dir;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // An empty list is a refusal, so the loop goes on until a picture comes back. Asking for a
    // real picture tests the admission itself and not just that the entry was written.
    while (paths(runHelper({"shot", "main", "0", dir / "probe"}).out).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "KWin never admitted " << exe;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class KWin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
        if (!compositor || std::string(compositor) != "kwin") return;
        // The test applications' desktop entries, for rules by id and by name.
        static ScratchDir apps;
        std::filesystem::create_directories(apps / "applications");
        for (auto [id, name] : {std::pair{"test.red", "Red Editor"},
                                {"test.blue", "Blue Viewer"},
                                {"test.secret", "Secret Notes"},
                                {"test.lower.desktop", "Lower Notes"}})
            std::ofstream(apps /
                          ("applications/" + helper::platform::identity::withoutDesktopSuffix(id) +
                           ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
        setenv("XDG_DATA_DIRS", (apps.path() + ":/usr/share").c_str(), 1);
        authoriseHelper();
        ready_ = !::testing::Test::HasFatalFailure();
    }
    void SetUp() override {
        const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
        if (!compositor || std::string(compositor) != "kwin")
            GTEST_SKIP() << "needs WAYLAND_BACKEND=kwin scripts/with-wayland.sh";
        ASSERT_TRUE(ready_) << "the program is not admitted to KWin's screenshot service";
    }

    // A solid-colour window, up once the call returns.
    static std::unique_ptr<Tool> solid(const std::string& appId, std::uint32_t color,
                                       const std::string& size,
                                       std::vector<std::string> extra = {}) {
        // Six hexadecimal digits and the closing zero. The %06x keeps leading zeros, so blue is
        // written as 0000ff and not as ff.
        char hex[7];
        std::snprintf(hex, sizeof hex, "%06x", color);
        std::vector<std::string> argv = {tool("wayland/solid_client"),
                                         "--color",
                                         hex,
                                         "--app-id",
                                         appId,
                                         "--title",
                                         appId,
                                         "--size",
                                         size};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto client = std::make_unique<Tool>(argv);
        // An ASSERT needs a function that returns nothing, so a client that does not come up is
        // recorded as a failure here and still returned.
        EXPECT_TRUE(client->waitFor("ready")) << appId << " did not come up";
        return client;
    }

    // KWin's own view, asked by the test itself.
    static Snapshot kwinSnapshot() {
        auto read = helper::kwin::readSnapshot();
        EXPECT_TRUE(std::holds_alternative<Snapshot>(read)) << std::get<std::string>(read);
        return std::holds_alternative<Snapshot>(read) ? std::get<Snapshot>(read) : Snapshot{};
    }

    // Gives the first window with this app id, or nothing when there is none, so callers check the
    // result before using it.
    static std::optional<KWinWindow> kwinWindow(const std::string& appId) {
        // The loop binds to a member of the returned temporary, which keeps the whole snapshot
        // alive until the loop ends.
        for (const KWinWindow& w : kwinSnapshot().windows)
            if (w.desktopFileName == appId) return w;
        return std::nullopt;
    }

    // Takes `count` display pictures leaving out the secret application,
    // by id and by name in turn, and checks each.
    void shotsLeaveOutTheSecret(int count, std::uint32_t present) {
        // One co-process answers all the requests, so state it keeps between pictures is tested as
        // well.
        Coprocess helper;
        for (int i = 0; i < count; ++i) {
            std::string base = dir_ / ("shot" + std::to_string(i));
            // Even shots use the id, odd ones the name. The name is in small letters although the
            // entry says Secret Notes, so this also checks that the case of a name does not
            // matter.
            std::string rule = i % 2 ? "@secret notes" : "=test.secret";
            auto reply = helper.ask({"shot", "main", "0", base, rule});
            ASSERT_TRUE(reply);
            // The program adds .jpg to the base path it was given. Comparing the whole list also
            // catches a second picture.
            ASSERT_EQ(paths(*reply), Paths{base + ".jpg"}) << rule;
            helper::Image image = helper::loadImage(base + ".jpg");
            ASSERT_TRUE(image);
            EXPECT_EQ(countColor(image, kSecret), 0) << "shot " << i << " by " << rule;
            EXPECT_EQ(countColor(image, kPopup), 0) << "shot " << i << " by " << rule;
            // A blank or black picture would also be free of the secret colours; enough of a
            // colour that must be there rules that out.
            EXPECT_GT(countColor(image, present), 20000) << "shot " << i << " by " << rule;
        }
        EXPECT_EQ(helper.finish(), 0);
        // Leaving windows out is normal work, so none of the requests may have written a
        // complaint.
        EXPECT_EQ(helper.stderrText(), "");
    }

    // The framework builds a new fixture object for each test, so files of one test cannot be
    // mistaken for those of another.
    ScratchDir dir_;
    static inline bool ready_ = false;
};

TEST_F(KWin, DisplayPicturesLeaveOutAnExcludedApplicationByIdAndByName) {
    auto red = solid("test.red", kRed, "500x350");
    auto blue = solid("test.blue", kBlue, "300x200");
    auto secret = solid("test.secret", kSecret, "400x300");
    // Without a rule the secret window is there to be seen.
    auto plain = runHelper({"shot", "main", "0", dir_ / "plain"});
    ASSERT_EQ(paths(plain.out), Paths{dir_ / "plain.jpg"}) << plain.err;
    // The window has 400 x 300 = 120000 pixels. The lower bound leaves room for other windows
    // covering part of it.
    EXPECT_GT(countColor(helper::loadImage(dir_ / "plain.jpg"), kSecret), 50000);

    shotsLeaveOutTheSecret(20, kRed);
    // The blue window shows too; the secret one stays out in "all" mode.
    auto all = runHelper({"shot", "all", "0", dir_ / "all", "=test.secret"});
    ASSERT_EQ(paths(all.out), Paths{dir_ / "all.jpg"}) << all.err;
    helper::Image image = helper::loadImage(dir_ / "all.jpg");
    // Blue has 300 x 200 = 60000 pixels; a third of them is enough, as the red window may overlap
    // it.
    EXPECT_GT(countColor(image, kBlue), 20000);
    EXPECT_EQ(countColor(image, kSecret), 0);
}

TEST_F(KWin, AnExcludedWindowThatKeepsResizingAndItsPopupOrDialogNeverShow) {
    // The second surface of the excluded process is a popup (no entry of
    // KWin's window list) or a dialog (a window of its own, same pid).
    for (std::vector<std::string> second :
         {std::vector<std::string>{}, std::vector<std::string>{"--dialog"}}) {
        // Names the round in each failure message, since both rounds run the same checks.
        SCOPED_TRACE(second.empty() ? "popup" : "dialog");
        auto red = solid("test.red", kRed, "500x350");
        std::vector<std::string> args = {"--resize-every-ms", "30",    "--popup-after-ms", "50",
                                         "--popup-color",     "ff00ff"};
        args.insert(args.end(), second.begin(), second.end());
        auto secret = solid("test.secret", kSecret, "200x150", args);
        // The popup must be up before the first picture, otherwise finding none of its colour
        // would prove nothing.
        ASSERT_TRUE(secret->waitFor("popup"));
        auto plain = runHelper({"shot", "main", "0", dir_ / "plain"});
        ASSERT_EQ(paths(plain.out), Paths{dir_ / "plain.jpg"}) << plain.err;
        // The control picture: without a rule the popup's colour is there, so its absence in the
        // pictures that follow is the work of the rule.
        EXPECT_GT(countColor(helper::loadImage(dir_ / "plain.jpg"), kPopup), 1000);

        shotsLeaveOutTheSecret(20, kRed);
    }
}

TEST_F(KWin, AWindowPictureHoldsTheWholeWindowEvenWhereItIsCovered) {
    auto red = solid("test.red", kRed, "500x350");
    auto secret = solid("test.secret", kSecret, "600x400");  // placed over red
    auto redWindow = kwinWindow("test.red");
    auto secretWindow = kwinWindow("test.secret");
    ASSERT_TRUE(redWindow && secretWindow);
    // The test means something only while the two windows overlap. Should KWin place them apart,
    // it stops here and does not pass by accident.
    ASSERT_TRUE(helper::kwin::intersects(redWindow->frame, secretWindow->frame));

    std::string wid = std::to_string(helper::kwin::windowNumber(redWindow->uuid));
    // The rule names the covering application, not the pictured one, so the red window may be
    // shown although a hidden window lies over it.
    auto whole = runHelper({"shot", "window", wid, dir_ / "red", "=test.secret"});
    ASSERT_EQ(paths(whole.out), Paths{dir_ / "red.jpg"}) << whole.err;
    helper::Image image = helper::loadImage(dir_ / "red.jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 500);
    EXPECT_EQ(image->height, 350);
    // At least 98 of 100 pixels, here more than 171500 of 175000, must be red. An uncovered
    // picture meets this with a few blurred edge pixels to spare; a covered one does not.
    EXPECT_GT(countColor(image, kRed), 500 * 350 * 98 / 100);
    EXPECT_EQ(countColor(image, kSecret), 0);

    // The excluded application's own window: no picture, and no complaint.
    std::string secretWid = std::to_string(helper::kwin::windowNumber(secretWindow->uuid));
    auto refused = runHelper({"shot", "window", secretWid, dir_ / "secret", "@Secret Notes"});
    EXPECT_EQ(paths(refused.out), Paths{});
    EXPECT_EQ(refused.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "secret.jpg"));
}

TEST_F(KWin, ANoRulePictureShowsWhatWasPutOnScreenJustBeforeIt) {
    // Each window is committed and has reached KWin when the shot is asked
    // for: a picture held from before the request would miss it.
    Coprocess helper;
    // Holds the earlier clients, so each new colour comes up on a screen that already shows the
    // windows before it.
    std::vector<std::unique_ptr<Tool>> windows;
    int i = 0;
    for (std::uint32_t color : {kRed, kBlue, kSecret}) {
        windows.push_back(solid("test.red", color, "400x300"));
        // Each picture gets its own file name, so an older file cannot stand in for a picture that
        // was not written.
        std::string base = dir_ / ("fresh" + std::to_string(i++));
        auto reply = helper.ask({"shot", "main", "0", base});
        ASSERT_TRUE(reply);
        ASSERT_EQ(paths(*reply), Paths{base + ".jpg"});
        EXPECT_GT(countColor(helper::loadImage(base + ".jpg"), color), 50000) << base;
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST_F(KWin, TheScreensWaylandNamesAreTheOnesTheWindowScriptSees) {
    // Display numbers come from Wayland; pictures with rules are composed on
    // the script's screens, matched by rectangle.
    auto read = helper::kwin::readOutputs();
    // The message reads the error text out of the result. It is evaluated only when the check
    // fails, which is when the result holds that text.
    ASSERT_TRUE(std::holds_alternative<std::vector<Output>>(read)) << std::get<std::string>(read);
    std::vector<Box> boxes;
    for (const Output& o : std::get<std::vector<Output>>(read)) {
        EXPECT_FALSE(o.name.empty());
        boxes.push_back(o.box);
    }
    // Comparing the vectors whole checks number, rectangles and order at once.
    EXPECT_EQ(boxes, kwinSnapshot().screens);
}

TEST_F(KWin, FrontmostReportsKWinsActiveWindowAndWindowList) {
    auto red = solid("test.red", kRed, "500x350");
    auto blue = solid("test.blue", kBlue, "300x200");  // KWin activates the newest window
    auto reply = nlohmann::json::parse(runHelper({"frontmost"}).out);
    Snapshot kwin = kwinSnapshot();
    // The check of the window number below dereferences this.
    ASSERT_TRUE(kwin.activeUuid);
    // The title equals the app id because solid passes one text for both.
    EXPECT_EQ(reply["title"], "test.blue");
    EXPECT_EQ(reply["bundle"], "test.blue");
    EXPECT_EQ(reply["app"], "Blue Viewer");
    EXPECT_EQ(reply["wid"], helper::kwin::windowNumber(*kwin.activeUuid));
    // KWin places the second window over the first without hiding it all.
    ASSERT_EQ(reply["wins"].size(), 1u) << reply.dump();
    // Comparing the whole object also fails on an extra field. The front window itself is not
    // repeated in the list.
    EXPECT_EQ(
        reply["wins"][0],
        (nlohmann::json{{"app", "Red Editor"}, {"bundle", "test.red"}, {"title", "test.red"}}));
}

TEST_F(KWin, IdleCountsFromKWinsIdleProtocol) {
    // The watcher starts with the first question; later ones see the time
    // without input (nothing sends input to a virtual KWin).
    Coprocess helper;
    ASSERT_TRUE(helper.ask({"idle"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    auto idle = helper.ask({"idle"});
    ASSERT_TRUE(idle);
    // After a pause of 2.2 seconds the lower bound leaves room for a watcher that started late,
    // the upper one for a slow machine. A count that had started anew with the second question
    // would be near 0.
    EXPECT_GE(std::stod(*idle), 1.0);
    EXPECT_LT(std::stod(*idle), 5.0);
    EXPECT_EQ(helper.finish(), 0);
}

TEST_F(KWin, AProgramKWinDoesNotAdmitGetsARefusalWithItsCause) {
    // A copy of the binary has no desktop entry of its own.
    std::string copy = dir_ / "helper";
    std::filesystem::copy_file(HELPER_BINARY, copy);
    // The owner needs the right to execute the copy, since it is run as a program below.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    auto red = solid("test.red", kRed, "500x350");
    // A request with rules and one without must both be refused with the same cause.
    for (std::vector<std::string> rules : {std::vector<std::string>{}, {"=test.secret"}}) {
        std::vector<std::string> argv = {copy, "shot", "main", "0", dir_ / "refused"};
        argv.insert(argv.end(), rules.begin(), rules.end());
        auto refused = runProgram(argv);
        EXPECT_EQ(paths(refused.out), Paths{});
        EXPECT_NE(refused.err.find("shot: 캡처 실패 KWin's screenshot service refused"),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("not authorized"), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "refused.jpg"));
    }
    auto perm = nlohmann::json::parse(runProgram({copy, "perm"}).out);
    EXPECT_EQ(perm["screen"], false);
    // The control: the admitted binary gets true in the same session, so the false above comes
    // from the missing admission and not from the session.
    EXPECT_EQ(nlohmann::json::parse(runHelper({"perm"}).out)["screen"], true);
    // Listing windows needs no admission.
    auto reply = nlohmann::json::parse(runProgram({copy, "frontmost"}).out);
    EXPECT_EQ(reply["bundle"], "test.red");
}

TEST_F(KWin, WhenKWinLeavesMidSessionTheCoprocessRefusesWithTheCauseAndGoesOn) {
    // A KWin of this test's own, on a bus and Wayland socket of its own, so
    // stopping it leaves the session's KWin alone.
    const char* kwinBinary = std::getenv("HELPER_KWIN_BINARY");
    ASSERT_TRUE(kwinBinary && *kwinBinary) << "the KWin harness names its KWin binary";
    std::string runtime = dir_ / "runtime";
    std::filesystem::create_directory(runtime);
    // A runtime directory must belong to its user alone, with no rights for others.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The daemon prints its address on standard output, where line() reads it below. It stays in
    // the foreground so that it remains this Tool's own child.
    Tool bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    bus.terminateOnStop();
    auto address = bus.line();
    ASSERT_TRUE(address);
    // This KWin runs with its permission checks off, so the program under test needs no desktop
    // entry here. Being declared after the bus, it is also destroyed before it.
    Tool kwin({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=" + *address,
               "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "QT_LOGGING_RULES=*=false", kwinBinary,
               "--virtual", "--width", "640", "--height", "480", "--socket", "kwin-leaves",
               "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"});
    kwin.terminateOnStop();
    auto kwinServes = [&] {
        return runProgram({"/usr/bin/gdbus", "call", "--address", *address, "--dest",
                           "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.NameHasOwner",
                           "org.kde.KWin.ScreenShot2"})
                   .out.find("true") != std::string::npos;
    };
    // Waits for up to 200 rounds of 50 ms, about ten seconds plus the time of the calls. The
    // ASSERT that follows asks once more and decides.
    for (int i = 0; i < 200 && !kwinServes(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(kwinServes()) << "the test's own KWin did not start";

    // The program gets the private bus and the private socket, whose name is looked up in the new
    // XDG_RUNTIME_DIR. DISPLAY is emptied so that it cannot reach an X server of the session.
    Coprocess helper(
        {}, {"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=" + *address,
             "WAYLAND_DISPLAY=kwin-leaves", "DISPLAY="});
    // A picture that succeeds first shows that the refusals below come from KWin's leaving and not
    // from a wrong setup.
    auto before = helper.ask({"shot", "main", "0", dir_ / "before"});
    ASSERT_TRUE(before);
    EXPECT_EQ(paths(*before), Paths{dir_ / "before.jpg"}) << helper.stderrText();

    // The bus keeps running, so the co-process loses KWin but not its D-Bus connection.
    kwin.stop();
    for (auto rules : {std::vector<std::string>{}, {"=test.secret"}}) {
        std::vector<std::string> request = {"shot", "main", "0", dir_ / "after"};
        request.insert(request.end(), rules.begin(), rules.end());
        auto after = helper.ask(request);
        ASSERT_TRUE(after);
        EXPECT_EQ(paths(*after), Paths{});
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "after.jpg"));
    EXPECT_NE(helper.stderrText().find("shot: 화면 목록 실패 KWin left the session"),
              std::string::npos)
        << helper.stderrText();
    // The co-process keeps answering.
    auto front = helper.ask({"frontmost"});
    ASSERT_TRUE(front);
    // With no window to report, the program still answers in the usual form, with an empty bundle,
    // instead of failing.
    EXPECT_EQ(nlohmann::json::parse(*front)["bundle"], "");
    EXPECT_TRUE(helper.ask({"idle"}));
    EXPECT_EQ(helper.finish(), 0);
}

// KWin's scripting as a stand-in on a bus of the test's own: it owns
// org.kde.KWin and refuses every script it is given.
class RefusingScripting {
  public:
    // Connects, registers the object, takes the name and only then starts the thread. The name
    // comes after the object so that a caller who sees KWin on the bus also finds /Scripting
    // there.
    explicit RefusingScripting(const std::string& address) {
        conn_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Leaves conn_ null and the thread unstarted; up() reports it and the destructor copes
        // with both.
        if (!conn_) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.kwin.Scripting'>"
            "<method name='loadScript'><arg type='s' direction='in'/><arg type='s' "
            "direction='in'/><arg type='i' direction='out'/></method>"
            "<method name='unloadScript'><arg type='s' direction='in'/><arg type='b' "
            "direction='out'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant*, GDBusMethodInvocation* call, gpointer) {
                // loadScript answers with script number -1, which the program must take as a
                // refusal; unloadScript answers false. Both reply at once, so the caller does not
                // run into a timeout.
                g_dbus_method_invocation_return_value(call, g_strcmp0(method, "loadScript") == 0
                                                                ? g_variant_new("(i)", -1)
                                                                : g_variant_new("(b)", FALSE));
            },
            nullptr,
            nullptr,
            {}};
        // GDBus delivers calls to the context that is the thread's default at registration.
        // Without this push they would go to the global context, which nothing here runs, and the
        // caller would wait in vain.
        g_main_context_push_thread_default(context_);
        g_dbus_connection_register_object(conn_, "/Scripting", node->interfaces[0], &vtable,
                                          nullptr, nullptr, nullptr);
        g_main_context_pop_thread_default(context_);
        // The registration holds its own reference to the interface description, so the parsed
        // node can go.
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.kde.KWin", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        // The blocking iteration sleeps until a call arrives, and stop_ is looked at between
        // iterations.
        serving_ = std::thread([this] {
            while (!stop_) g_main_context_iteration(context_, TRUE);
        });
    }
    ~RefusingScripting() {
        // The flag is set before the wakeup: the other way round, the thread could wake, find it
        // still false and block again, and join would wait forever.
        stop_ = true;
        g_main_context_wakeup(context_);
        if (serving_.joinable()) serving_.join();
        if (conn_) {
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
        // Comes after the join, because the serving thread uses the context up to its last
        // iteration.
        g_main_context_unref(context_);
    }
    bool up() const { return conn_ != nullptr; }

  private:
    GMainContext* context_ = g_main_context_new();
    GDBusConnection* conn_ = nullptr;
    // Atomic because the destructor writes it on the test's thread while the serving thread reads
    // it.
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

TEST_F(KWin, AWindowScriptKWinWillNotLoadMakesEveryListingARefusal) {
    std::string runtime = dir_ / "runtime";
    std::filesystem::create_directory(runtime);
    Tool bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    bus.terminateOnStop();
    auto address = bus.line();
    ASSERT_TRUE(address);
    // Declared after the bus, so it is destroyed first and closes its connection while the daemon
    // still runs.
    RefusingScripting kwin(*address);
    ASSERT_TRUE(kwin.up());

    // The session's KWin names the screens; only the window list is refused.
    std::string wayland =
        std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + std::getenv("WAYLAND_DISPLAY");
    // WAYLAND_DISPLAY is given as a full path here, which Wayland takes as it stands; a bare name
    // would be looked up in the new runtime directory, where there is no socket.
    Coprocess helper(
        {}, {"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime, "DBUS_SESSION_BUS_ADDRESS=" + *address,
             "WAYLAND_DISPLAY=" + wayland, "DISPLAY="});
    // The rule is what makes the program need the window list, and with it the script that is
    // refused.
    auto shot = helper.ask({"shot", "main", "0", dir_ / "s", "=test.secret"});
    ASSERT_TRUE(shot);
    EXPECT_EQ(paths(*shot), Paths{});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "s.jpg"));
    auto front = helper.ask({"frontmost"});
    ASSERT_TRUE(front);
    auto reply = nlohmann::json::parse(*front);
    EXPECT_EQ(reply["bundle"], "");
    EXPECT_TRUE(reply["wins"].empty());
    EXPECT_EQ(helper.finish(), 0);
    // The whole text is compared: the refused picture leaves exactly one line, and the frontmost
    // question after it adds none.
    EXPECT_EQ(helper.stderrText(), "shot: 캡처 실패 KWin refused to load the window-list script\n");
}

// KWin stopped under the program: every command still answers in time, and
// the next one after KWin continues finds it again.
TEST_F(KWin, StoppedCommandsAnswerInTimeAndKWinIsFoundAgain) {
    stopped_peer::answersWhileStopped(stopped_peer::waylandCompositor());
}

}  // namespace

// A window is judged by its process and by the window it is a child of:
// a focused dialog that names itself otherwise, another process's window
// made its child through xdg-foreign, and an app id that ends in
// ".desktop", each under a rule by id, by fragment and by name.
TEST_F(KWin, DialogsChildrenOfOtherProcessesAndDesktopSuffixesFollowTheirApplication) {
    struct Scene {
        const char* what;
        std::string secretAppId;
        std::vector<std::string> rules;
        bool dialog, foreignChild;
    } scenes[] = {
        {"dialog with another app id",
         "test.secret",
         {"=test.secret", "~secret", "@Secret Notes"},
         true,
         false},
        {"xdg-foreign child of another process",
         "test.secret",
         {"=test.secret", "~secret", "@Secret Notes"},
         false,
         true},
        {"app id ending in .desktop",
         "test.lower.desktop",
         {"=test.lower", "~lower", "@Lower Notes"},
         false,
         false},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        auto red = solid("test.red", kRed, "500x350");
        std::vector<std::string> args;
        if (scene.dialog)
            args = {"--dialog", "--dialog-app-id", "test.other", "--popup-after-ms",
                    "0",        "--popup-color",   "ff00ff"};
        if (scene.foreignChild) args = {"--export"};
        auto secret = solid(scene.secretAppId, kSecret, "400x300", args);
        std::unique_ptr<Tool> child;
        if (scene.dialog) {
            ASSERT_TRUE(secret->waitFor("popup"));
        }
        if (scene.foreignChild) {
            std::optional<std::string> handle = secret->line();
            ASSERT_TRUE(handle && handle->starts_with("handle ")) << handle.value_or("none");
            child =
                solid("portal.chooser", kPopup, "250x150", {"--parent-handle", handle->substr(7)});
        }
        std::string frontId = scene.dialog ? "test.other"
                              : child      ? "portal.chooser"
                                           : scene.secretAppId;
        auto front = kwinWindow(frontId);
        ASSERT_TRUE(front);
        const std::string wid = std::to_string(helper::kwin::windowNumber(front->uuid));
        Coprocess helper;
        for (const std::string& rule : scene.rules) {
            SCOPED_TRACE(rule);
            std::string base = dir_ / "main";
            auto reply = helper.ask({"shot", "main", "0", base, rule});
            ASSERT_TRUE(reply);
            ASSERT_EQ(paths(*reply), Paths{base + ".jpg"});
            helper::Image image = helper::loadImage(base + ".jpg");
            EXPECT_EQ(countColor(image, kSecret), 0);
            EXPECT_EQ(countColor(image, kPopup), 0);
            EXPECT_GT(countColor(image, kRed), 20000);
            // The front window's picture is refused like its application's.
            EXPECT_EQ(helper.ask({"shot", "window", wid, dir_ / "window", rule}), "[]");
        }
        // A rule that names nothing of it leaves it in.
        auto kept = helper.ask({"shot", "window", wid, dir_ / "kept", "=test.nobody"});
        ASSERT_TRUE(kept);
        EXPECT_EQ(paths(*kept), Paths{dir_ / "kept.jpg"});
        EXPECT_EQ(helper.finish(), 0);
        EXPECT_EQ(helper.stderrText(), "");
    }
}

// A window that takes the excluded app id every other 10 ms, drawing the
// excluded colour under it, never reaches a picture of either mode.
TEST_F(KWin, AWindowThatKeepsSwitchingToAnExcludedAppIdNeverShows) {
    auto red = solid("test.red", kRed, "500x350");
    auto switcher = solid(
        "test.blue", kBlue, "400x300",
        {"--switch-app-id", "test.secret", "--switch-every-ms", "10", "--switch-color", "ffff00"});
    auto window = kwinWindow("test.blue");
    if (!window) window = kwinWindow("test.secret");
    ASSERT_TRUE(window);
    const std::string wid = std::to_string(helper::kwin::windowNumber(window->uuid));
    Coprocess helper;
    long leaked = 0;
    int written = 0;
    const int pictures = testing_support::kSanitizerBuild ? 30 : 100;
    for (int i = 0; i < pictures; ++i) {
        for (const char* mode : {"main", "window"}) {
            std::string base = dir_ / (std::string(mode) + std::to_string(i));
            auto reply = helper.ask({"shot", mode, wid, base, "=test.secret"});
            ASSERT_TRUE(reply);
            for (const std::string& path : paths(*reply)) {
                leaked += countColor(helper::loadImage(path), kSecret);
                ++written;
                std::filesystem::remove(path);
            }
        }
    }
    EXPECT_EQ(leaked, 0) << "in " << written << " pictures";
    EXPECT_GT(written, 0);
    EXPECT_EQ(helper.finish(), 0);
}

// One application, however it is named, is left out by every rule that
// names it while it resizes, in display and window mode, and frontmost
// names it as on X11: a native window whose entry KWin knows too, one whose
// entry only this program sees, one with no entry, two processes of one
// application, and xterm under XWayland by Debian's entry.
TEST_F(KWin, EveryNameOfAnApplicationLeavesItOutAndNamesItAsOnX11) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(dataHome && *dataHome);
    std::ofstream(std::string(dataHome) + "/applications/lab.known.desktop")
        << "[Desktop Entry]\nType=Application\nName=Known Lab\nExec=true\n";
    const std::vector<std::string> resizing = {"--resize-every-ms", "30"};
    struct Scene {
        const char* what;
        std::vector<std::string> appIds;  // solid windows, the first in front
        bool xterm;
        std::vector<std::string> rules;
        std::string app, bundle;  // what frontmost names the front window
    } scenes[] = {
        {"an entry KWin knows",
         {"lab.known"},
         false,
         {"=lab.known", "~known", "@Known Lab"},
         "Known Lab",
         "lab.known"},
        {"an entry only this program sees",
         {"test.secret"},
         false,
         {"=test.secret", "~secret", "@Secret Notes"},
         "Secret Notes",
         "test.secret"},
        {"no entry", {"lab.nameless"}, false, {"=lab.nameless", "~nameless"}, "", ""},
        {"two processes of one application",
         {"test.secret", "test.secret"},
         false,
         {"=test.secret", "~secret", "@Secret Notes"},
         "Secret Notes",
         "test.secret"},
        {"xterm under XWayland",
         {},
         true,
         {"=debian-xterm", "~xterm", "@XTerm"},
         "XTerm",
         "debian-xterm"},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        auto red = solid("test.red", kRed, "500x350");
        std::vector<std::unique_ptr<Tool>> clients;
        for (auto it = scene.appIds.rbegin(); it != scene.appIds.rend(); ++it)
            clients.push_back(solid(*it, kSecret, "200x150", resizing));
        std::optional<KWinWindow> front;
        if (scene.xterm) {
            clients.push_back(std::make_unique<Tool>(std::vector<std::string>{
                "/usr/bin/xterm", "-bg", "#ffff00", "-geometry", "60x20+300+250"}));
            for (int i = 0; i < 200 && !front; ++i) {
                for (const KWinWindow& w : kwinSnapshot().windows)
                    if (w.resourceName == "xterm" && w.frame.width > 0) front = w;
                if (!front) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } else {
            front = kwinWindow(scene.appIds.front());
        }
        ASSERT_TRUE(front) << "never shown";
        const std::string wid = std::to_string(helper::kwin::windowNumber(front->uuid));
        Coprocess helper;
        auto named = nlohmann::json::parse(*helper.ask({"frontmost"}));
        if (!scene.bundle.empty() || scene.xterm) {
            EXPECT_EQ(named["app"], scene.app);
            EXPECT_EQ(named["bundle"], scene.bundle);
        } else {
            EXPECT_EQ(named["bundle"], "");
        }
        for (const std::string& rule : scene.rules) {
            SCOPED_TRACE(rule);
            for (int i = 0; i < 3; ++i) {
                std::string base = dir_ / ("main" + std::to_string(i));
                auto reply = helper.ask({"shot", "main", "0", base, rule});
                ASSERT_TRUE(reply);
                ASSERT_EQ(paths(*reply), Paths{base + ".jpg"});
                helper::Image image = helper::loadImage(base + ".jpg");
                EXPECT_EQ(countColor(image, kSecret), 0);
                EXPECT_GT(countColor(image, kRed), 20000);
            }
            EXPECT_EQ(helper.ask({"shot", "window", wid, dir_ / "window", rule}), "[]");
        }
        auto kept = helper.ask({"shot", "main", "0", dir_ / "kept", "=lab.nobody"});
        ASSERT_TRUE(kept);
        EXPECT_GT(countColor(helper::loadImage(dir_ / "kept.jpg"), kSecret), 5000);
        EXPECT_EQ(helper.finish(), 0);
        EXPECT_EQ(helper.stderrText(), "");
    }
}

// A left-in window that unmaps and maps again every 10 ms (KWin cancels its
// picture when it unmaps meanwhile) costs no picture: the picture is
// composed again from the windows as they are then.
TEST_F(KWin, ALeftInWindowThatKeepsRemappingCostsNoPicture) {
    auto red = solid("test.red", kRed, "500x350");
    auto remapping = solid("test.blue", kBlue, "300x200", {"--remap-every-ms", "10"});
    auto secret = solid("test.secret", kSecret, "200x150");
    Coprocess helper;
    const int pictures = testing_support::kSanitizerBuild ? 20 : 50;
    for (int i = 0; i < pictures; ++i) {
        std::string base = dir_ / ("remap" + std::to_string(i));
        auto reply = helper.ask({"shot", "main", "0", base, "=test.secret"});
        ASSERT_TRUE(reply);
        ASSERT_EQ(paths(*reply), Paths{base + ".jpg"}) << helper.stderrText();
        EXPECT_EQ(countColor(helper::loadImage(base + ".jpg"), kSecret), 0);
        std::filesystem::remove(base + ".jpg");
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

// Another client on the bus that sends this process made-up window lists,
// with every token a listing could carry, is never believed: the lists come
// from KWin's own connection only.
TEST_F(KWin, WindowListsFromAnyoneButKWinAreIgnored) {
    auto secret = solid("test.secret", kSecret, "400x300");
    GDBusConnection* ours = helper::bus::sessionBus();
    ASSERT_TRUE(ours);
    const std::string target = g_dbus_connection_get_unique_name(ours);
    GDBusConnection* forger = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(forger);
    std::atomic<bool> stop{false};
    std::thread spam([&] {
        const std::string fake = R"({"windows":[],"screens":[[0,0,64,64]],"active":""})";
        // This process's listings carry the tokens pid-1, pid-2, ... in
        // turn. Each call waits for its answer, so the bus is not flooded.
        while (!stop)
            for (unsigned n = 1; n <= 24 && !stop; ++n) {
                std::string token = std::to_string(getpid()) + "-" + std::to_string(n);
                GVariant* answer = g_dbus_connection_call_sync(
                    forger, target.c_str(), "/local/quenlarch/helper/KWinWindows",
                    "local.quenlarch.helper.KWinWindows", "Put",
                    g_variant_new("(ss)", token.c_str(), fake.c_str()), nullptr,
                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
                if (answer) g_variant_unref(answer);
            }
    });
    for (int i = 0; i < 20; ++i) {
        Snapshot s = kwinSnapshot();
        EXPECT_FALSE(s.windows.empty());
        EXPECT_NE(s.screens, (std::vector<Box>{Box{0, 0, 64, 64}}));
    }
    stop = true;
    spam.join();
    g_object_unref(forger);
}
