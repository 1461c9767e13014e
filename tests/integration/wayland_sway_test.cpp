// The wlroots desktop (sway on its headless backend, inside
// WAYLAND_BACKEND=sway scripts/with-wayland.sh): display pictures that
// never hold a left-out application's pixels, window pictures, the window
// list and the front application, idle time, and a compositor that goes
// away and comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "capture/image.h"
#include "integration/wayland_tool.h"
#include "support/pixels.h"
#include "support/process.h"

using nlohmann::json;
using testing_support::countColor;
using testing_support::runHelper;
using testing_support::runProgram;
using wayland_testing::Tool;
using wayland_testing::tool;

namespace {

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kSecret = 0xffff00,
                        kSecretPopup = 0xff00ff, kBackground = 0x204060;

void sway(const std::string& command) {
    auto r = runProgram({"/usr/bin/swaymsg", command});
    ASSERT_EQ(r.status, 0) << command << ": " << r.out << r.err;
}

json tree() {
    return json::parse(runProgram({"/usr/bin/swaymsg", "-r", "-t", "get_tree"}).out);
}

// A text member, "" when missing or null (XWayland views have no app id).
std::string str(const json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : "";
}

// Every view of the tree: {app_id or class, title, visible, focused, id}.
void views(const json& node, std::vector<json>& out) {
    if (node.contains("shell")) out.push_back(node);
    for (const char* key : {"nodes", "floating_nodes"})
        for (const json& child : node.value(key, json::array())) views(child, out);
}

std::vector<json> views() {
    std::vector<json> out;
    views(tree(), out);
    return out;
}

// Waits until sway shows (or hides) the window of `appId`.
bool waitVisible(const std::string& appId, bool visible) {
    for (int i = 0; i < 200; ++i) {
        for (const json& v : views())
            if (str(v, "app_id") == appId && v.value("visible", false) == visible) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits until no window of `appId` is left.
bool waitGone(const std::string& appId) {
    for (int i = 0; i < 200; ++i) {
        std::vector<json> all = views();
        if (std::none_of(all.begin(), all.end(),
                         [&](const json& v) { return str(v, "app_id") == appId; }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Sway : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
        if (!compositor || std::string(compositor) != "sway")
            GTEST_SKIP() << "needs WAYLAND_BACKEND=sway scripts/with-wayland.sh";
        dir_ = std::filesystem::temp_directory_path() / ("sway-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "data/applications");
        // Desktop entries, so rules by id and by name both apply.
        for (auto [id, name] : {std::pair{"helper.test.secret", "Secret Notes"},
                                std::pair{"helper.test.red", "Red Paint"},
                                std::pair{"helper.test.green", "Green Ledger"}}) {
            std::ofstream(dir_ / "data/applications" / (std::string(id) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true\n";
        }
        const char* before = std::getenv("XDG_DATA_DIRS");
        savedDataDirs_ = before ? before : "";
        setenv("XDG_DATA_DIRS", ((dir_ / "data").string() + ":/usr/share").c_str(), 1);
        sway("for_window [app_id=\"^helper\\.test\\.\"] floating enable");
    }
    void TearDown() override {
        if (dir_.empty()) return;
        setenv("XDG_DATA_DIRS", savedDataDirs_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    // A floating solid-colour window of app `id`, placed at x,y.
    std::unique_ptr<Tool> window(const std::string& id, std::uint32_t color, int x, int y,
                                 std::vector<std::string> extra = {}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", color);
        std::vector<std::string> argv{tool("wayland/solid_client"),
                                      "--app-id",
                                      "helper.test." + id,
                                      "--title",
                                      id + " window",
                                      "--color",
                                      hex,
                                      "--size",
                                      "300x200"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto t = std::make_unique<Tool>(argv);
        EXPECT_TRUE(t->waitFor("ready")) << id;
        EXPECT_TRUE(waitVisible("helper.test." + id, true)) << id;
        sway("[app_id=\"helper.test." + id + "\"] move position " + std::to_string(x) + " " +
             std::to_string(y));
        return t;
    }

    std::string base(const std::string& name) { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::string savedDataDirs_;
};

// Counts the written picture's colours, then removes it.
struct Colors {
    long red = -1, green = -1, secret = -1, popup = -1;
};
Colors colorsOf(const std::string& path) {
    helper::Image picture = helper::loadImage(path);
    Colors c{countColor(picture, kRed), countColor(picture, kGreen), countColor(picture, kSecret),
             countColor(picture, kSecretPopup)};
    std::filesystem::remove(path);
    return c;
}

}  // namespace

TEST_F(Sway, DisplayPicturesLeaveNoPixelOfALeftOutApplication) {
    auto red = window("red", kRed, 100, 100);
    auto green = window("green", kGreen, 900, 100);
    auto secret = window("secret", kSecret, 500, 500);
    testing_support::Coprocess co;
    const std::string path = base("still") + ".jpg";

    // Without a rule the secret window is in the picture: the counts below
    // mean something.
    ASSERT_EQ(json::parse(co.ask({"shot", "main", "0", base("still")}).value_or("null")),
              json::array({path}));
    Colors open = colorsOf(path);
    EXPECT_GT(open.secret, 50000);
    EXPECT_GT(open.red, 50000);

    // While a window of the left-out application is on the output, every
    // rule that names it (id, id fragment, name) refuses the picture with
    // its cause; a rule that names another application does not.
    for (const char* rule : {"=helper.test.secret", "~testsecret", "@Secret Notes"}) {
        std::size_t seen = co.stderrText().size();
        EXPECT_EQ(co.ask({"shot", "main", "0", base("still"), rule}), "[]") << rule;
        std::string err = co.stderrText().substr(seen);
        EXPECT_EQ(err.rfind("shot: 캡처 실패 ", 0), 0u) << rule << ": " << err;
        EXPECT_NE(err.find("HEADLESS-1"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(path)) << rule;
    }

    // Put away (scratchpad), its pixels are nowhere, and the pictures come
    // back, every time, with the other windows whole.
    sway("[app_id=\"helper.test.secret\"] move scratchpad");
    ASSERT_TRUE(waitVisible("helper.test.secret", false));
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(json::parse(co.ask({"shot", "all", "0", base("still"), "=helper.test.secret"})
                                  .value_or("null")),
                  json::array({path}))
            << i << co.stderrText();
        Colors c = colorsOf(path);
        EXPECT_EQ(c.secret, 0) << i;
        EXPECT_GT(c.red, 50000) << i;
        EXPECT_GT(c.green, 50000) << i;
    }
}

TEST_F(Sway, AChurningLeftOutApplicationNeverReachesAFile) {
    auto red = window("red", kRed, 100, 100);
    auto green = window("green", kGreen, 900, 100);
    // The left-out application resizes every 30 ms and opens a popup menu
    // (a surface of its own that sway does not list) over its corner.
    auto secret =
        window("secret", kSecret, 500, 500,
               {"--resize-every-ms", "30", "--popup-after-ms", "50", "--popup-color", "ff00ff"});
    ASSERT_TRUE(secret->waitFor("popup"));
    testing_support::Coprocess co;
    const std::string path = base("churn") + ".jpg";

    // Shown and focused: refused every time.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(co.ask({"shot", "main", "0", base("churn"), "@Secret Notes"}), "[]") << i;
        EXPECT_FALSE(std::filesystem::exists(path)) << i;
    }

    // Now it flips between shown and put away every 20 ms while pictures are
    // taken: each one is a refusal or a picture without a pixel of it.
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool shown = true; !stop; shown = !shown) {
            runProgram(
                {"/usr/bin/swaymsg", shown ? "[app_id=\"helper.test.secret\"] move scratchpad"
                                           : "[app_id=\"helper.test.secret\"] scratchpad show"});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    int pictures = 0;
    for (int i = 0; i < 20; ++i) {
        auto reply = json::parse(
            co.ask({"shot", "main", "0", base("churn"), "=helper.test.secret"}).value_or("null"));
        if (reply.empty()) continue;
        ++pictures;
        Colors c = colorsOf(path);
        EXPECT_EQ(c.secret, 0) << i;
        EXPECT_EQ(c.popup, 0) << i;
        EXPECT_GT(c.red, 50000) << i;
    }
    stop = true;
    flipper.join();

    // Put away for good: 20 pictures, none with its pixels.
    sway("[app_id=\"helper.test.secret\"] move scratchpad");
    if (!waitVisible("helper.test.secret", false)) {
        sway("[app_id=\"helper.test.secret\"] move scratchpad");
        ASSERT_TRUE(waitVisible("helper.test.secret", false));
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(json::parse(
                      co.ask({"shot", "main", "0", base("churn"), "~testsecret"}).value_or("null")),
                  json::array({path}))
            << i << co.stderrText();
        Colors c = colorsOf(path);
        EXPECT_EQ(c.secret, 0) << i;
        EXPECT_EQ(c.popup, 0) << i;
        EXPECT_GT(c.red, 50000) << i;
        EXPECT_GT(c.green, 50000) << i;
    }
    RecordProperty("pictures while flipping", pictures);
}

TEST_F(Sway, AWindowPictureIsTheWindowAloneOrRefused) {
    auto red = window("red", kRed, 100, 100);
    auto green = window("green", kGreen, 300, 200);  // over red's corner
    auto numberOf = [](const std::string& appId) {
        for (const json& v : views())
            if (str(v, "app_id") == appId) return v.value("id", 0);
        return 0;
    };
    int redId = numberOf("helper.test.red"), greenId = numberOf("helper.test.green");
    ASSERT_GT(redId, 0);
    ASSERT_GT(greenId, 0);

    // The focused, uncovered window: its own pixels, at its size.
    sway("[app_id=\"helper.test.green\"] focus");
    auto r = runHelper({"shot", "window", std::to_string(greenId), base("green")});
    ASSERT_EQ(json::parse(r.out), json::array({base("green") + ".jpg"})) << r.err;
    helper::Image picture = helper::loadImage(base("green") + ".jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 300);
    EXPECT_EQ(picture->height, 200);
    EXPECT_EQ(countColor(picture, kGreen), 300 * 200);

    // Covered by another window, or uncovered but not focused (the focused
    // window's menus may lie over it): refused with the cause, never a
    // picture with another window's pixels.
    auto refused = [&](int target) {
        auto result = runHelper({"shot", "window", std::to_string(target), base("refused")});
        EXPECT_EQ(result.out, "[]\n") << target;
        EXPECT_EQ(result.err.rfind("shot: 캡처 실패 ", 0), 0u) << result.err;
        EXPECT_FALSE(std::filesystem::exists(base("refused") + ".jpg"));
    };
    refused(redId);  // green lies over its corner
    sway("[app_id=\"helper.test.red\"] move position 1000 600");
    sway("[app_id=\"helper.test.red\"] focus");
    refused(greenId);

    // A window of a left-out application is not taken, and nothing is said.
    sway("[app_id=\"helper.test.green\"] focus");
    r = runHelper({"shot", "window", std::to_string(greenId), base("left"), "@Green Ledger"});
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Sway, TheWindowListAndTheFrontMatchTheCompositor) {
    auto red = window("red", kRed, 100, 100);
    auto green = window("green", kGreen, 900, 100);
    Tool x({tool("testwin"), "--wm-state", "--title", "X window", "--class", "XApp", "--geometry",
            "400x300+40+40", "--color", "3366cc"});
    auto xid = x.line();
    ASSERT_TRUE(xid);
    ASSERT_TRUE(waitVisible("", true));  // an XWayland view has no app id
    sway("[app_id=\"helper.test.red\"] focus");

    auto reply = json::parse(runHelper({"frontmost"}).out);
    EXPECT_EQ(reply["app"], "Red Paint");
    EXPECT_EQ(reply["bundle"], "helper.test.red");
    EXPECT_EQ(reply["title"], "red window");
    // The window number is the one window mode takes.
    int redId = 0;
    std::set<std::string> others;
    for (const json& v : views()) {
        if (str(v, "app_id") == "helper.test.red")
            redId = v.value("id", 0);
        else if (v.value("visible", false))
            others.insert(str(v, "name"));
    }
    EXPECT_EQ(reply["wid"], redId);
    std::set<std::string> listed;
    for (const json& w : reply["wins"]) listed.insert(w.value("title", ""));
    EXPECT_EQ(listed, others) << reply.dump();
    for (const json& w : reply["wins"]) {
        if (w["title"] == "green window") {
            EXPECT_EQ(w["bundle"], "helper.test.green");
        }
    }

    // The XWayland window focused: its X window number, as X clients know it.
    sway("[class=\"XApp\"] focus");
    reply = json::parse(runHelper({"frontmost"}).out);
    EXPECT_EQ(reply["title"], "X window");
    EXPECT_EQ(reply["wid"], std::stoll(*xid));
    EXPECT_EQ(reply["app"], "XApp");
}

TEST_F(Sway, TheCompositorIsFoundByItsSocketsNotByStaleVariables) {
    auto red = window("red", kRed, 100, 100);
    // Without SWAYSOCK, and with one left over from a session that is gone,
    // the IPC socket of the compositor serving WAYLAND_DISPLAY is found.
    for (std::vector<std::string> env :
         {std::vector<std::string>{"-u", "SWAYSOCK"}, {"SWAYSOCK=/tmp/sway-ipc.0.1.sock"}}) {
        std::vector<std::string> argv{"/usr/bin/env"};
        argv.insert(argv.end(), env.begin(), env.end());
        for (const char* arg : {HELPER_BINARY, "shot", "main", "0"}) argv.push_back(arg);
        argv.push_back(base("found"));
        auto r = runProgram(argv);
        EXPECT_EQ(json::parse(r.out), json::array({base("found") + ".jpg"})) << r.err;
        EXPECT_EQ(r.err, "");
        std::filesystem::remove(base("found") + ".jpg");
    }
    auto perm = json::parse(runHelper({"perm"}).out);
    EXPECT_EQ(perm["screen"], true);
    EXPECT_EQ(runHelper({"reqscreen"}).out, "{\"screen\":true}\n");
}

TEST_F(Sway, IdleTimeComesFromTheCompositorsIdleProtocol) {
    // Nothing gives input here, so the compositor's count only grows; the
    // co-process starts watching on the first question.
    testing_support::Coprocess co;
    co.ask({"idle"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double first = std::stod(co.ask({"idle"}).value_or("-1"));
    EXPECT_GE(first, 1.0);
    EXPECT_LT(first, 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(std::stod(co.ask({"idle"}).value_or("-1")), first + 0.25);
}

namespace {

// A sway of the test's own, without XWayland, on a small output; as root it
// runs as nobody (sway refuses root), in a runtime folder of its own.
class PrivateSway {
  public:
    explicit PrivateSway(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "config") << "output * mode 640x480 bg #204060 solid_color\n"
                                       << "xwayland disable\n"
                                       << "exec echo ready $WAYLAND_DISPLAY\n";
        std::vector<std::string> argv{"/usr/bin/env",          "XDG_RUNTIME_DIR=" + dir_.string(),
                                      "HOME=" + dir_.string(), "WLR_BACKENDS=headless",
                                      "WLR_RENDERER=pixman",   "WLR_LIBINPUT_NO_DEVICES=1"};
        if (getuid() == 0) {
            runProgram({"/usr/bin/chown", "-R", "nobody:nogroup", dir_.string()});
            for (const char* a :
                 {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"})
                argv.push_back(a);
        }
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        for (const char* a : {"/usr/bin/sway", "-c"}) argv.push_back(a);
        argv.push_back((dir_ / "config").string());
        tool_ = std::make_unique<Tool>(argv);
        tool_->terminateOnStop();
        for (int i = 0; i < 3 && socket_.empty(); ++i)
            if (auto line = tool_->line(); line && line->rfind("ready ", 0) == 0)
                socket_ = (dir_ / line->substr(6)).string();
    }
    std::string socket() const { return socket_; }
    void stop() { tool_->stop(); }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<Tool> tool_;
    std::string socket_;
};

}  // namespace

TEST_F(Sway, EveryCommandAnswersWhileTheCompositorGoesAwayAndComesBack) {
    std::filesystem::path runtime = dir_ / "private";
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    auto first = std::make_unique<PrivateSway>(runtime);
    ASSERT_FALSE(first->socket().empty());
    testing_support::Coprocess co({}, {"/usr/bin/env", "-u", "DISPLAY", "-u", "SWAYSOCK",
                                       "WAYLAND_DISPLAY=" + first->socket()});
    const std::string path = base("restart") + ".jpg";
    auto shot = [&] {
        return json::parse(co.ask({"shot", "main", "0", base("restart")}).value_or("null"));
    };
    ASSERT_EQ(shot(), json::array({path})) << co.stderrText();
    helper::Image picture = helper::loadImage(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(countColor(picture, kBackground), 640 * 480);
    std::filesystem::remove(path);

    // Gone: each command still answers, pictures are refused with the cause.
    std::string socket = first->socket();
    first->stop();
    std::size_t seen = co.stderrText().size();
    EXPECT_EQ(shot(), json::array());
    EXPECT_NE(co.stderrText().substr(seen).find("shot: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(json::parse(co.ask({"frontmost"}).value_or("null"))["app"], "");
    EXPECT_EQ(json::parse(co.ask({"perm"}).value_or("null"))["screen"], false);
    EXPECT_TRUE(co.ask({"idle"}));

    // Back on the same socket: the next commands find the new compositor.
    PrivateSway second(runtime);
    ASSERT_EQ(second.socket(), socket);
    json reply;
    for (int i = 0; i < 100 && reply != json::array({path}); ++i) {
        reply = shot();
        if (reply != json::array({path}))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(reply, json::array({path}));
    EXPECT_EQ(json::parse(co.ask({"perm"}).value_or("null"))["screen"], true);
    EXPECT_EQ(co.finish(), 0);
}

TEST_F(Sway, XWaylandMenusWhichSwayDoesNotListAreSeenToo) {
    auto red = window("red", kRed, 100, 100);
    sway("[app_id=\"helper.test.red\"] focus");
    // An X11 application's menu: drawn over everything, in no layout tree.
    auto menu = std::make_unique<Tool>(
        std::vector<std::string>{tool("testwin"), "--override-redirect", "--class", "XMenu",
                                 "--geometry", "200x150+150+150", "--color", "ffff00"});
    ASSERT_TRUE(menu->line());
    auto r = runHelper({"shot", "main", "0", base("menu"), "@XMenu"});
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_NE(r.err.find("HEADLESS-1"), std::string::npos) << r.err;
    // It lies over the focused window: no crop of that window either.
    int redId = 0;
    for (const json& v : views())
        if (str(v, "app_id") == "helper.test.red") redId = v.value("id", 0);
    r = runHelper({"shot", "window", std::to_string(redId), base("menu")});
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_EQ(r.err.rfind("shot: 캡처 실패 ", 0), 0u) << r.err;

    menu.reset();  // closed: both pictures come back
    r = runHelper({"shot", "main", "0", base("menu"), "@XMenu"});
    EXPECT_EQ(json::parse(r.out), json::array({base("menu") + ".jpg"})) << r.err;
    EXPECT_EQ(colorsOf(base("menu") + ".jpg").secret, 0);
    r = runHelper({"shot", "window", std::to_string(redId), base("menu")});
    EXPECT_EQ(json::parse(r.out), json::array({base("menu") + ".jpg"})) << r.err;
}

TEST_F(Sway, WithoutItsIpcSocketSwayIsTreatedAsAnyOtherWlrootsCompositor) {
    auto red = window("red", kRed, 100, 100);
    sway("[app_id=\"helper.test.red\"] focus");
    // The Wayland socket reached through another folder and no SWAYSOCK:
    // no IPC socket of this compositor can be found, so nothing tells where
    // windows are. Whole outputs are still copied while no rule may leave
    // anything out; under any rule that may, the picture is refused.
    std::filesystem::create_directories(dir_ / "elsewhere");
    std::filesystem::create_symlink(std::getenv("WAYLAND_DISPLAY"), dir_ / "elsewhere/wayland-9");
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"/usr/bin/env", "-u", "SWAYSOCK",
                                      "WAYLAND_DISPLAY=" + (dir_ / "elsewhere/wayland-9").string(),
                                      HELPER_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    };
    auto r = run({"shot", "all", "0", base("blind")});
    ASSERT_EQ(json::parse(r.out), json::array({base("blind") + ".jpg"})) << r.err;
    EXPECT_GT(colorsOf(base("blind") + ".jpg").red, 50000);
    for (const char* rule : {"=helper.test.red", "=helper.test.nothing-shown"}) {
        r = run({"shot", "main", "0", base("blind"), rule});
        EXPECT_EQ(r.out, "[]\n") << rule;
        EXPECT_EQ(r.err.rfind("shot: 캡처 실패 ", 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(base("blind") + ".jpg"));
    }
    EXPECT_EQ(json::parse(run({"perm"}).out)["screen"], true);
    // The front still comes from the compositor's toplevel list.
    auto front = json::parse(run({"frontmost"}).out);
    EXPECT_EQ(front["title"], "red window");
    EXPECT_EQ(front["wid"], 0);
}

TEST_F(Sway, ADialogOfALeftOutProcessIsLeftOutByItsProcessNotItsAppId) {
    auto red = window("red", kRed, 100, 100);
    // The dialog names another app id (no desktop entry): only its process
    // ties it to the left-out application.
    auto secret = window("secret", kSecret, 500, 500,
                         {"--popup-after-ms", "0", "--dialog", "--dialog-app-id",
                          "helper.test.unrelated", "--popup-color", "ff00ff"});
    ASSERT_TRUE(secret->waitFor("popup"));
    ASSERT_TRUE(waitVisible("helper.test.unrelated", true));
    sway("[app_id=\"helper.test.secret\"] move scratchpad");
    ASSERT_TRUE(waitVisible("helper.test.secret", false));
    sway("[app_id=\"helper.test.unrelated\"] move position 900 100");
    sway("[app_id=\"helper.test.red\"] focus");

    auto r = runHelper({"shot", "main", "0", base("dialog")});
    ASSERT_EQ(json::parse(r.out), json::array({base("dialog") + ".jpg"})) << r.err;
    EXPECT_GT(colorsOf(base("dialog") + ".jpg").popup, 10000);  // the dialog shows
    for (const char* rule : {"@Secret Notes", "=helper.test.secret"}) {
        r = runHelper({"shot", "main", "0", base("dialog"), rule});
        EXPECT_EQ(r.out, "[]\n") << rule;
        EXPECT_EQ(r.err.rfind("shot: 캡처 실패 ", 0), 0u) << r.err;
    }
    // Its window picture is refused as the rules refuse that application's
    // windows: no file and nothing said.
    sway("[app_id=\"helper.test.unrelated\"] focus");
    int dialogId = 0;
    for (const json& v : views())
        if (str(v, "app_id") == "helper.test.unrelated") dialogId = v.value("id", 0);
    r = runHelper({"shot", "window", std::to_string(dialogId), base("dialog"), "@Secret Notes"});
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_EQ(r.err, "");
    sway("[app_id=\"helper.test.red\"] focus");
    sway("[app_id=\"helper.test.unrelated\"] move scratchpad");
    ASSERT_TRUE(waitVisible("helper.test.unrelated", false));
    r = runHelper({"shot", "main", "0", base("dialog"), "@Secret Notes"});
    ASSERT_EQ(json::parse(r.out), json::array({base("dialog") + ".jpg"})) << r.err;
    Colors c = colorsOf(base("dialog") + ".jpg");
    EXPECT_EQ(c.popup, 0);
    EXPECT_EQ(c.secret, 0);
    EXPECT_GT(c.red, 50000);
}

namespace {

// The pixels of the left-out application in every picture a display shot
// wrote (each file removed); -1 for none written.
long secretPixels(const json& reply) {
    long total = reply.empty() ? -1 : 0;
    for (const json& path : reply) total += colorsOf(path.get<std::string>()).secret;
    return total;
}

// A second headless output for the test's life, right of the first.
class SecondOutput {
  public:
    SecondOutput() {
        std::set<std::string> before = names();
        runProgram({"/usr/bin/swaymsg", "create_output"});
        for (const std::string& n : names())
            if (!before.count(n)) name_ = n;
        if (!name_.empty())
            runProgram({"/usr/bin/swaymsg", "output " + name_ + " mode 640x480 position 1280 0"});
    }
    ~SecondOutput() {
        if (!name_.empty()) runProgram({"/usr/bin/swaymsg", "output " + name_ + " disable"});
    }
    const std::string& name() const { return name_; }

  private:
    static std::set<std::string> names() {
        std::set<std::string> out;
        for (const json& o :
             json::parse(runProgram({"/usr/bin/swaymsg", "-r", "-t", "get_outputs"}).out))
            if (o.value("active", false)) out.insert(o.value("name", ""));
        return out;
    }
    std::string name_;
};

}  // namespace

// sway lists a window by its frame but draws its whole surface tree: a
// buffer larger than the frame, or a subsurface beside it, reaches onto an
// output the frame misses. Such a window is never taken for absent.
TEST_F(Sway, AWindowDrawnPastItsFrameNeverReachesAFile) {
    auto red = window("red", kRed, 500, 300);
    struct Case {
        const char* what;
        std::vector<std::string> drawsPast;
        int x;  // where its frame goes: just left of the output
    } cases[] = {
        {"a buffer larger than its frame", {"--margin", "60"}, -310},
        {"a subsurface beside its frame", {"--beside", "200x200"}, -350},
    };
    testing_support::Coprocess co;
    for (const Case& c : cases) {
        std::vector<std::string> argv{tool("wayland/spill_client"),
                                      "--app-id",
                                      "helper.test.secret",
                                      "--title",
                                      "spill window",
                                      "--color",
                                      "ffff00",
                                      "--size",
                                      "300x200"};
        argv.insert(argv.end(), c.drawsPast.begin(), c.drawsPast.end());
        Tool secret(argv);
        ASSERT_TRUE(secret.waitFor("ready")) << c.what;
        ASSERT_TRUE(waitVisible("helper.test.secret", true)) << c.what;
        sway("[app_id=\"helper.test.secret\"] move position " + std::to_string(c.x) + " 100");
        sway("[app_id=\"helper.test.red\"] focus");

        // Without a rule its pixels are in the picture, though its frame is
        // off the output: the fixture shows what it is meant to.
        EXPECT_GT(secretPixels(
                      json::parse(co.ask({"shot", "main", "0", base("spill")}).value_or("null"))),
                  5000)
            << c.what;
        for (const char* rule : {"=helper.test.secret", "~testsecret", "@Secret Notes"}) {
            json reply =
                json::parse(co.ask({"shot", "all", "0", base("spill"), rule}).value_or("null"));
            EXPECT_LE(secretPixels(reply), 0) << c.what << " " << rule;
        }

        // Over a tiled window that fills the output, it also reaches into
        // that window's picture.
        sway("[app_id=\"helper.test.red\"] floating disable");
        sway("[app_id=\"helper.test.red\"] focus");
        int redId = 0;
        for (const json& v : views())
            if (str(v, "app_id") == "helper.test.red") redId = v.value("id", 0);
        json reply = json::parse(
            co.ask({"shot", "window", std::to_string(redId), base("spill"), "@Secret Notes"})
                .value_or("null"));
        EXPECT_LE(secretPixels(reply), 0) << c.what;
        sway("[app_id=\"helper.test.red\"] floating enable");
        sway("[app_id=\"helper.test.red\"] move position 500 300");
        secret.stop();
        ASSERT_TRUE(waitGone("helper.test.secret")) << c.what;
    }
}

// Floating windows of a shown workspace are drawn on every output their
// surfaces reach: on two outputs, one whose buffer reaches past its frame
// onto the other output leaves nothing of itself in either picture.
TEST_F(Sway, AFloatingWindowDrawnAcrossOutputsNeverReachesAFile) {
    SecondOutput second;
    ASSERT_FALSE(second.name().empty());
    auto red = window("red", kRed, 100, 100);
    Tool secret({tool("wayland/spill_client"), "--app-id", "helper.test.secret", "--title",
                 "spill window", "--color", "ffff00", "--size", "300x200", "--margin", "60"});
    ASSERT_TRUE(secret.waitFor("ready"));
    ASSERT_TRUE(waitVisible("helper.test.secret", true));
    // Its frame ends 20 pixels short of the second output; its buffer
    // reaches 40 pixels into it.
    sway("[app_id=\"helper.test.secret\"] move position 960 100");
    sway("[app_id=\"helper.test.red\"] focus");
    testing_support::Coprocess co;
    json open = json::parse(co.ask({"shot", "all", "0", base("two")}).value_or("null"));
    ASSERT_EQ(open.size(), 2u) << co.stderrText();
    colorsOf(open[0].get<std::string>());
    EXPECT_GT(colorsOf(open[1].get<std::string>()).secret, 5000);  // spilled onto the second

    json reply = json::parse(
        co.ask({"shot", "all", "0", base("two"), "=helper.test.secret"}).value_or("null"));
    EXPECT_LE(secretPixels(reply), 0);

    // Put away, both outputs come back whole.
    sway("[app_id=\"helper.test.secret\"] move scratchpad");
    ASSERT_TRUE(waitVisible("helper.test.secret", false));
    reply = json::parse(
        co.ask({"shot", "all", "0", base("two"), "=helper.test.secret"}).value_or("null"));
    EXPECT_EQ(reply.size(), 2u) << co.stderrText();
    EXPECT_EQ(secretPixels(reply), 0);
}

namespace {

// One application of the identity matrix, as a test starts it: its windows
// show the left-out colour; `focus` names its front window for swaymsg.
struct Scene {
    std::string what;
    std::vector<std::unique_ptr<Tool>> tools;
    std::string focus;
    std::vector<std::string> rules;  // =id, ~fragment, @name
    std::string app, bundle;         // what frontmost names it, as on X11
};

}  // namespace

// Every way sway's windows name their application leads to the same
// identities as on every other desktop: each rule that names the
// application (=id, ~fragment, @name) leaves all of its pixels out, and
// frontmost names it as X11 does.
TEST_F(Sway, EveryRuleForAnApplicationLeavesItOutAndTheFrontNamesItAsEverywhere) {
    auto red = window("red", kRed, 700, 100);
    // An application without a desktop entry: the command names it.
    std::filesystem::copy_file(tool("wayland/solid_client"), dir_ / "lab-secret");
    std::ofstream(dir_ / "data/applications/lab.known.desktop")
        << "[Desktop Entry]\nType=Application\nName=Known Lab\nExec=/bin/true\n";
    sway("for_window [class=\"XTerm\"] floating enable");
    auto solid = [&](const std::string& program, const std::string& appId,
                     std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{program,   "--app-id", appId,    "--title", appId + " window",
                                      "--color", "ffff00",   "--size", "300x200"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto t = std::make_unique<Tool>(argv);
        EXPECT_TRUE(t->waitFor("ready")) << appId;
        EXPECT_TRUE(waitVisible(appId, true)) << appId;
        return t;
    };
    std::vector<std::function<Scene()>> scenes = {
        [&] {
            Scene s{"a native application with a desktop entry"};
            s.tools.push_back(solid(tool("wayland/solid_client"), "helper.test.secret"));
            s.focus = "[app_id=\"helper.test.secret\"]";
            s.rules = {"=helper.test.secret", "~testsecret", "@Secret Notes"};
            s.app = "Secret Notes";
            s.bundle = "helper.test.secret";
            return s;
        },
        [&] {
            Scene s{"an entry only this program sees, its id in another case than the app id"};
            s.tools.push_back(solid(tool("wayland/solid_client"), "lab.Known"));
            s.focus = "[app_id=\"lab.Known\"]";
            s.rules = {"=lab.known", "~labknown", "@Known Lab"};
            s.app = "Known Lab";
            s.bundle = "lab.known";
            return s;
        },
        [&] {
            Scene s{"a native application without a desktop entry"};
            s.tools.push_back(solid((dir_ / "lab-secret").string(), "lab.nowhere"));
            s.focus = "[app_id=\"lab.nowhere\"]";
            s.rules = {"=lab.nowhere", "~labnowhere", "@lab-secret"};
            s.app = "lab-secret";
            s.bundle = "";
            return s;
        },
        [&] {
            // A launcher's record in its environment is all that names it.
            Scene s{"a process launched from a desktop entry, its app id unknown"};
            std::string entry = (dir_ / "data/applications/helper.test.secret.desktop").string();
            s.tools.push_back(std::make_unique<Tool>(
                std::vector<std::string>{tool("wayland/solid_client"), "--app-id", "lab.launched",
                                         "--title", "launched window", "--color", "ffff00",
                                         "--size", "300x200"},
                std::vector<std::string>{"GIO_LAUNCHED_DESKTOP_FILE=" + entry}));
            EXPECT_TRUE(s.tools.back()->waitFor("ready"));
            EXPECT_TRUE(waitVisible("lab.launched", true));
            s.focus = "[app_id=\"lab.launched\"]";
            s.rules = {"=helper.test.secret", "~testsecret", "@Secret Notes"};
            s.app = "Secret Notes";
            s.bundle = "helper.test.secret";
            return s;
        },
        [&] {
            Scene s{"a second process of the same application"};
            s.tools.push_back(solid(tool("wayland/solid_client"), "helper.test.secret"));
            sway("[app_id=\"helper.test.secret\"] move position 100 100");
            s.tools.push_back(solid(tool("wayland/solid_client"), "helper.test.secret"));
            s.focus = "[app_id=\"helper.test.secret\"]";
            s.rules = {"=helper.test.secret", "~testsecret", "@Secret Notes"};
            s.app = "Secret Notes";
            s.bundle = "helper.test.secret";
            return s;
        },
        [&] {
            Scene s{"a popup menu of the focused application"};
            s.tools.push_back(solid(tool("wayland/solid_client"), "helper.test.secret",
                                    {"--popup-after-ms", "0", "--popup-color", "ff00ff"}));
            EXPECT_TRUE(s.tools.back()->waitFor("popup"));
            s.focus = "[app_id=\"helper.test.secret\"]";
            s.rules = {"=helper.test.secret", "~testsecret", "@Secret Notes"};
            s.app = "Secret Notes";
            s.bundle = "helper.test.secret";
            return s;
        },
        [&] {
            Scene s{"an XWayland xterm with a Debian desktop entry"};
            s.tools.push_back(std::make_unique<Tool>(std::vector<std::string>{
                "/usr/bin/xterm", "-bg", "#ffff00", "-fg", "#ffff00", "-geometry", "40x12"}));
            for (int i = 0; i < 200; ++i) {
                std::vector<json> all = views();
                if (std::any_of(all.begin(), all.end(), [](const json& v) {
                        return v.value("window_properties", json::object()).value("class", "") ==
                               "XTerm";
                    }))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            s.focus = "[class=\"XTerm\"]";
            s.rules = {"=debian-xterm", "~xterm", "@XTerm"};
            s.app = "XTerm";
            s.bundle = "debian-xterm";
            return s;
        },
    };
    testing_support::Coprocess co;
    for (const auto& start : scenes) {
        Scene s = start();
        sway(s.focus + " move position 200 300");
        sway(s.focus + " focus");
        json front = json::parse(co.ask({"frontmost"}).value_or("null"));
        EXPECT_EQ(front["app"], s.app) << s.what;
        EXPECT_EQ(front["bundle"], s.bundle) << s.what;

        // The scene's pixels are in a picture taken without a rule, and in
        // none taken under any rule that names it.
        EXPECT_GT(secretPixels(
                      json::parse(co.ask({"shot", "main", "0", base("matrix")}).value_or("null"))),
                  10000)
            << s.what;
        for (const std::string& rule : s.rules) {
            json reply =
                json::parse(co.ask({"shot", "all", "0", base("matrix"), rule}).value_or("null"));
            EXPECT_LE(secretPixels(reply), 0) << s.what << " " << rule;
        }
        // Once it is put away, the same rules give pictures again (as soon
        // as sway has taken it off the output).
        sway(s.focus + " move scratchpad");
        json reply;
        for (int i = 0; i < 100 && reply.empty(); ++i) {
            reply = json::parse(
                co.ask({"shot", "main", "0", base("matrix"), s.rules.front()}).value_or("null"));
            if (reply.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(secretPixels(reply), 0) << s.what << co.stderrText();
        for (auto& t : s.tools) t->stop();
        for (int i = 0; i < 200 && runProgram({"/usr/bin/swaymsg", s.focus + " focus"}).status == 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Pictures have the output's pixels, not its logical size: at scale 2 a
// display picture is twice the layout's size (at most 1080 high) and a
// window's picture twice its frame.
TEST_F(Sway, PicturesHaveTheOutputsPixelsAtEveryScale) {
    json output = json::parse(runProgram({"/usr/bin/swaymsg", "-r", "-t", "get_outputs"}).out)[0];
    const std::string name = output.value("name", "");
    const std::string mode = std::to_string(output["current_mode"].value("width", 0)) + "x" +
                             std::to_string(output["current_mode"].value("height", 0));
    struct Restore {
        std::string command;
        ~Restore() { runProgram({"/usr/bin/swaymsg", command}); }
    } restore{"output " + name + " mode " + mode + " scale " +
              std::to_string(output.value("scale", 1.0))};
    auto green = window("green", kGreen, 100, 100);
    struct Case {
        const char* mode;
        int scale;
        int width, height;              // the display picture
        int windowWidth, windowHeight;  // the 300x200 window's
    } cases[] = {
        {"1280x720", 1, 1280, 720, 300, 200},
        {"1280x720", 2, 1280, 720, 600, 400},
        {"2560x1440", 2, 1920, 1080, 600, 400},  // at most 1080 high
    };
    for (const Case& c : cases) {
        sway("output " + name + " mode " + c.mode + " scale " + std::to_string(c.scale));
        sway("[app_id=\"helper.test.green\"] move position 100 100");
        sway("[app_id=\"helper.test.green\"] focus");
        auto r = runHelper({"shot", "main", "0", base("scaled")});
        ASSERT_EQ(json::parse(r.out), json::array({base("scaled") + ".jpg"})) << r.err;
        helper::Image picture = helper::loadImage(base("scaled") + ".jpg");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width) << c.mode << " scale " << c.scale;
        EXPECT_EQ(picture->height, c.height) << c.mode << " scale " << c.scale;

        int greenId = 0;
        for (const json& v : views())
            if (str(v, "app_id") == "helper.test.green") greenId = v.value("id", 0);
        r = runHelper({"shot", "window", std::to_string(greenId), base("scaled")});
        ASSERT_EQ(json::parse(r.out), json::array({base("scaled") + ".jpg"})) << r.err;
        picture = helper::loadImage(base("scaled") + ".jpg");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.windowWidth) << c.mode << " scale " << c.scale;
        EXPECT_EQ(picture->height, c.windowHeight) << c.mode << " scale " << c.scale;
        EXPECT_EQ(countColor(picture, kGreen), c.windowWidth * c.windowHeight);
    }
}

// A window that keeps switching between the app id of a shown application
// and that of a left-out one, drawing the left-out colour only under the
// left-out id: no picture holds that colour. Switching every 30 ms, each
// switch is seen in a reading of the layout; every 4 ms, twice within one
// copy, only where sway announces app id changes to its toplevel list,
// which sway 1.7 does not.
TEST_F(Sway, AWindowSwitchingToALeftOutAppIdNeverReachesAFile) {
    json version = json::parse(runProgram({"/usr/bin/swaymsg", "-r", "-t", "get_version"}).out);
    bool announces = version.value("major", 0) > 1 || version.value("minor", 0) > 7;
    auto green = window("green", kGreen, 900, 100);
    sway("for_window [title=\"^switching$\"] floating enable");
    for (const char* every : {"30", "4"}) {
        if (std::string(every) == "4" && !announces) continue;
        Tool red({tool("wayland/solid_client"), "--app-id", "helper.test.red", "--title",
                  "switching", "--color", "ff0000", "--size", "300x200", "--switch-app-id",
                  "helper.test.secret", "--switch-every-ms", every, "--switch-color", "ffff00"});
        ASSERT_TRUE(red.waitFor("ready"));
        for (int i = 0; i < 200 && runProgram({"/usr/bin/swaymsg",
                                               "[title=\"^switching$\"] move position 100 100"})
                                           .status != 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sway("[app_id=\"helper.test.green\"] focus");
        testing_support::Coprocess co;
        for (int i = 0; i < 40; ++i) {
            json reply =
                json::parse(co.ask({"shot", "main", "0", base("switch"), "=helper.test.secret"})
                                .value_or("null"));
            EXPECT_LE(secretPixels(reply), 0) << every << " ms, picture " << i;
        }
    }
}
