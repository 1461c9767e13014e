// The GNOME desktop (GNOME Shell headless with the program's extension):
// display pictures composed without the excluded application, also while
// its window resizes and a popup of it appears, whatever the way it is
// named, its dialogs and windows of other processes made its children, and
// a window that keeps changing its app id; a covered window's own picture;
// the window list and front application against the Shell's own answer;
// and the refusals when the extension cannot serve the program, also over
// a connection borrowed from it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "capture/image.h"
#include "capture/shot_plan.h"
#include "integration/wayland_tool.h"
#include "support/pixels.h"
#include "support/process.h"
#include "support/sanitizer_build.h"
#include "support/scratch_dir.h"

using testing_support::Coprocess;
using testing_support::countColor;
using testing_support::runHelper;
using testing_support::runProgram;
using wayland_testing::Tool;
using wayland_testing::tool;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
// The protocol the extension and this build speak.
constexpr std::uint32_t kProtocol = 2;

// Desktop entries for the test applications, so rules by id and by name
// both apply; found through XDG_DATA_DIRS by the program the tests start.
void writeDesktopEntries(const fs::path& data) {
    fs::create_directories(data / "applications");
    const std::map<std::string, std::string> entries = {
        {"gnometest.still", "Still Red"},     {"gnometest.moving", "Moving Red"},
        {"gnometest.green", "Green Shown"},   {"gnometest.cover", "Yellow Cover"},
        {"gnometest.front", "Front App"},     {"gnometest.back", "Back App"},
        {"gnometest.refusal", "Refusal Red"}, {"gnometest.lower", "Lower Red"},
        {"gnometest.switch", "Switch Blue"},
    };
    for (const auto& [id, name] : entries)
        std::ofstream(data / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true\n";
}

// An entry the Shell sees too: in the session's XDG_DATA_HOME, which the
// Shell watches.
void writeSessionEntry() {
    fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "gnometest.known.desktop")
        << "[Desktop Entry]\nType=Application\nName=Known Red\nExec=/bin/true\n";
}

class Gnome : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
        if (!compositor || std::string(compositor) != "gnome") return;
        // The extension serves the installed program and, in this session,
        // the executables listed in this file: admit the build under test.
        if (const char* callers = std::getenv("HELPER_GNOME_CALLERS"))
            std::ofstream(callers, std::ios::app) << fs::canonical(HELPER_BINARY).string() << "\n";
        data_ = new testing_support::ScratchDir();
        writeDesktopEntries(data_->path());
        writeSessionEntry();
        setenv("XDG_DATA_DIRS", (data_->path() + ":/usr/share").c_str(), 1);
    }

    void SetUp() override {
        const char* compositor = std::getenv("HELPER_WAYLAND_COMPOSITOR");
        if (!compositor || std::string(compositor) != "gnome")
            GTEST_SKIP() << "needs WAYLAND_BACKEND=gnome scripts/with-wayland.sh";
    }

    fs::path out(const std::string& name) { return fs::path(scratch_.path()) / name; }

    static testing_support::ScratchDir* data_;
    testing_support::ScratchDir scratch_;
};

testing_support::ScratchDir* Gnome::data_ = nullptr;

// A solid-colour client, once its first picture reached the Shell.
std::unique_ptr<Tool> solid(const std::string& color, const std::string& appId,
                            const std::string& title, const std::string& size,
                            std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {tool("wayland/solid_client"),
                                     "--color",
                                     color,
                                     "--app-id",
                                     appId,
                                     "--title",
                                     title,
                                     "--size",
                                     size};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto client = std::make_unique<Tool>(argv);
    EXPECT_TRUE(client->waitFor("ready")) << title;
    return client;
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

GDBusConnection* sessionBus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// The protocol the extension greets with; nothing when it is not there.
std::optional<std::uint32_t> extensionProtocol() {
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), "org.gnome.Shell", "/local/quenlarch/Helper", "local.quenlarch.Helper",
        "Hello", nullptr, G_VARIANT_TYPE("(ub)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!reply) return std::nullopt;
    guint32 protocol = 0;
    gboolean admitted = FALSE;
    g_variant_get(reply, "(ub)", &protocol, &admitted);
    g_variant_unref(reply);
    return protocol;
}

// Enables exactly `uuid` (besides the test session's own extension) and
// waits until the Shell serves it; an empty uuid disables the extension.
// The Shell enables the new one before it disables the old, so two copies
// never swap in one step.
void enableOnly(const std::string& uuid, std::optional<std::uint32_t> protocol) {
    auto set = [](const std::string& list) {
        runProgram({"/usr/bin/gsettings", "set", "org.gnome.shell", "enabled-extensions", list});
    };
    set("['helper-test-session@local.quenlarch']");
    ASSERT_TRUE(eventually([] { return !extensionProtocol(); }));
    if (uuid.empty()) return;
    set("['helper-test-session@local.quenlarch', '" + uuid + "']");
    ASSERT_TRUE(eventually([&] { return extensionProtocol() == protocol; })) << uuid;
}

// Locks or unlocks the screen through the test session's extension.
bool setLocked(bool locked) {
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), "org.gnome.Shell", "/local/quenlarch/HelperTestSession",
        "local.quenlarch.HelperTestSession", locked ? "Lock" : "Unlock", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

helper::Image shotImage(Coprocess& helper, const fs::path& base,
                        const std::vector<std::string>& rules, const std::string& mode = "all",
                        const std::string& wid = "0") {
    std::vector<std::string> request = {"shot", mode, wid, base.string()};
    request.insert(request.end(), rules.begin(), rules.end());
    auto reply = helper.ask(request);
    if (!reply) return nullptr;
    auto paths = nlohmann::json::parse(*reply);
    if (paths.size() != 1) return nullptr;
    return helper::loadImage(paths[0].get<std::string>());
}

// Waits until a picture without rules shows at least `pixels` of each
// colour: a client's first buffer reaches the Shell a frame before the
// Shell draws it.
bool drawn(Coprocess& helper, const fs::path& base,
           const std::vector<std::pair<std::uint32_t, long>>& colours) {
    return eventually([&] {
        helper::Image picture = shotImage(helper, base, {});
        for (const auto& [rgb, pixels] : colours)
            if (countColor(picture, rgb) < pixels) return false;
        return true;
    });
}

TEST_F(Gnome, StillSceneLeavesOutTheExcludedApplicationByEveryKindOfRule) {
    auto hidden = solid("ff0000", "gnometest.still", "Still red", "400x300");
    auto shown = solid("00ff00", "gnometest.green", "Green", "300x200");
    Coprocess helper;
    // Without rules the red window is there: the colour count means something.
    // Where the Shell places the two windows differs between versions (GNOME 48
    // centres both, the green one then covering half of the red one), so a
    // third of the red window is enough to show it is drawn.
    ASSERT_TRUE(
        drawn(helper, out("control"), {{0xff0000, 400 * 300 / 3}, {kGreen, 300 * 200 * 95 / 100}}));
    for (const std::string rule : {"=gnometest.still", "@Still Red", "~gnometeststill"}) {
        for (int i = 0; i < 20; ++i) {
            helper::Image picture = shotImage(helper, out("still"), {rule});
            ASSERT_TRUE(picture) << rule << " " << helper.stderrText();
            EXPECT_EQ(picture->width, 1920);
            EXPECT_EQ(countColor(picture, 0xff0000), 0) << rule << " shot " << i;
            // What the red window covered is painted whole from beneath.
            EXPECT_GE(countColor(picture, kGreen), 300 * 200 * 95 / 100) << rule << " shot " << i;
        }
    }
}

TEST_F(Gnome, ResizingExcludedWindowAndItsPopupNeverLeak) {
    auto shown = solid("00ff00", "gnometest.green", "Green", "300x200");
    auto moving =
        solid("ff0000", "gnometest.moving", "Moving red", "400x300",
              {"--resize-every-ms", "30", "--popup-after-ms", "300", "--popup-color", "ff00ff"});
    Coprocess helper;
    for (int i = 0; i < 20; ++i) {
        helper::Image picture = shotImage(helper, out("moving"), {"=gnometest.moving"});
        ASSERT_TRUE(picture) << helper.stderrText();
        EXPECT_EQ(countColor(picture, 0xff0000), 0) << "shot " << i;
        EXPECT_EQ(countColor(picture, 0xff00ff), 0) << "popup, shot " << i;
        EXPECT_GE(countColor(picture, kGreen), 300 * 200 * 95 / 100) << "shot " << i;
    }
    // The popup came up while the pictures were taken (or right after).
    EXPECT_TRUE(moving->waitFor("popup", std::chrono::seconds(5)));
    helper::Image after = shotImage(helper, out("after"), {"=gnometest.moving"});
    ASSERT_TRUE(after);
    EXPECT_EQ(countColor(after, 0xff0000), 0);
    EXPECT_EQ(countColor(after, 0xff00ff), 0);
}

// The first monitor as Mutter describes it: its current mode in device
// pixels and the scale of the logical monitor showing it.
struct MonitorPixels {
    int width = 0, height = 0;
    double scale = 0;
};
MonitorPixels firstMonitor() {
    MonitorPixels m;
    GVariant* state = g_dbus_connection_call_sync(
        sessionBus(), "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
        "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!state) return m;
    GVariant* monitors = g_variant_get_child_value(state, 1);
    GVariant* logical = g_variant_get_child_value(state, 2);
    if (g_variant_n_children(monitors) > 0 && g_variant_n_children(logical) > 0) {
        GVariant* monitor = g_variant_get_child_value(monitors, 0);
        GVariant* modes = g_variant_get_child_value(monitor, 1);
        for (gsize i = 0; i < g_variant_n_children(modes); ++i) {
            GVariant* mode = g_variant_get_child_value(modes, i);
            GVariant* props = g_variant_get_child_value(mode, 6);
            gboolean current = FALSE;
            if (g_variant_lookup(props, "is-current", "b", &current) && current) {
                g_variant_get_child(mode, 1, "i", &m.width);
                g_variant_get_child(mode, 2, "i", &m.height);
            }
            g_variant_unref(props);
            g_variant_unref(mode);
        }
        GVariant* first = g_variant_get_child_value(logical, 0);
        g_variant_get_child(first, 2, "d", &m.scale);
        g_variant_unref(first);
        g_variant_unref(modes);
        g_variant_unref(monitor);
    }
    g_variant_unref(logical);
    g_variant_unref(monitors);
    g_variant_unref(state);
    return m;
}

TEST_F(Gnome, DisplayPicturesHaveTheMonitorsOwnPixelsUpTo1080High) {
    // WAYLAND_SCALE is the harness's scale for the monitor.
    const std::string scaleText = env("WAYLAND_SCALE");
    const double scale = scaleText.empty() ? 1.0 : std::stod(scaleText);
    MonitorPixels monitor = firstMonitor();
    ASSERT_GT(monitor.width, 0);
    EXPECT_DOUBLE_EQ(monitor.scale, scale);
    // Its size in points, times its scale, at most 1080 high.
    helper::capture::PixelSize expected = helper::capture::pictureSize(
        monitor.width / scale, monitor.height / scale, static_cast<float>(scale));
    auto red = solid("ff0000", "gnometest.red", "Red", "300x200");
    Coprocess helper;
    for (std::vector<std::string> rules : {std::vector<std::string>{}, {"=gnometest.secret"}}) {
        helper::Image picture = shotImage(helper, out("screen"), rules, "main");
        ASSERT_TRUE(picture) << helper.stderrText();
        EXPECT_EQ(picture->width, expected.width) << rules.size() << " rules";
        EXPECT_EQ(picture->height, expected.height) << rules.size() << " rules";
    }
}

TEST_F(Gnome, WindowModeGivesACoveredWindowWhole) {
    auto green = solid("00ff00", "gnometest.green", "Covered green", "300x200");
    Coprocess helper;
    ASSERT_TRUE(drawn(helper, out("control"), {{kGreen, 300 * 200 * 95 / 100}}));
    auto front = nlohmann::json::parse(runHelper({"frontmost"}).out);
    ASSERT_EQ(front["title"], "Covered green");
    std::string wid = std::to_string(front["wid"].get<long long>());
    auto cover = solid("ffff00", "gnometest.cover", "Yellow cover", "1900x1040");
    ASSERT_TRUE(eventually([] {
        return nlohmann::json::parse(runHelper({"frontmost"}).out)["title"] == "Yellow cover";
    }));
    ASSERT_TRUE(drawn(helper, out("cover"), {{0xffff00, 1800 * 1000}}));
    helper::Image screen = shotImage(helper, out("screen"), {});
    ASSERT_TRUE(screen);
    EXPECT_LT(countColor(screen, kGreen), 300 * 200 / 2) << "the green window is not covered";

    helper::Image window = shotImage(helper, out("window"), {}, "window", wid);
    ASSERT_TRUE(window) << helper.stderrText();
    EXPECT_EQ(window->width, 300);
    EXPECT_EQ(window->height, 200);
    EXPECT_GE(countColor(window, kGreen), 300 * 200 * 98 / 100);
    EXPECT_EQ(countColor(window, 0xffff00), 0);

    // A window of an application the rules hide is refused without a word.
    auto reply = helper.ask({"shot", "window", wid, out("hidden").string(), "@Green Shown"});
    EXPECT_EQ(reply, "[]");
    EXPECT_EQ(helper.stderrText(), "");
}

TEST_F(Gnome, BackgroundIsTheWallpaperTheSettingsName) {
    // A one-colour picture, zoomed over the whole monitor.
    fs::path wall = out("wall.ppm");
    {
        std::ofstream file(wall, std::ios::binary);
        file << "P6\n8 8\n255\n";
        for (int i = 0; i < 64; ++i) file << '\x80' << '\x40' << '\xc0';
    }
    auto set = [](const std::string& key, const std::string& value) {
        runProgram({"/usr/bin/gsettings", "set", "org.gnome.desktop.background", key, value});
    };
    set("picture-uri", "file://" + wall.string());
    set("picture-options", "zoom");
    Coprocess helper;
    // The picture is decoded off the compositor's thread: the first
    // pictures may show the colour alone.
    long wallpaperPixels = 0;
    EXPECT_TRUE(eventually([&] {
        wallpaperPixels = countColor(shotImage(helper, out("wall"), {}), 0x8040c0);
        return wallpaperPixels > 1920 * 1080 / 2;
    }));
    set("picture-options", "none");
    EXPECT_TRUE(eventually([&] {
        return countColor(shotImage(helper, out("plain"), {}), 0x023c88) > 1920 * 1080 / 2;
    }));
}

// A window as GNOME Shell itself reports it.
struct ShellSeen {
    bool focus = false;
    std::string appId;  // the Shell's desktop-entry match ("" or "window:N" without one)
};

// GNOME Shell's own answer: Introspect.GetWindows, which the Shell answers
// for its portal's bus name.
std::map<std::string, ShellSeen> shellWindowsByTitle() {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        env("DBUS_SESSION_BUS_ADDRESS").c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    std::map<std::string, ShellSeen> windows;
    if (!bus) return windows;
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.gnome", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.gnome.Shell", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
        "GetWindows", nullptr, G_VARIANT_TYPE("(a{ta{sv}})"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
        nullptr);
    if (reply) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a{ta{sv}})", &iter);
        guint64 id = 0;
        GVariant* props = nullptr;
        while (g_variant_iter_loop(iter, "{t@a{sv}}", &id, &props)) {
            const char *title = "", *appId = "";
            gboolean focus = FALSE;
            g_variant_lookup(props, "title", "&s", &title);
            g_variant_lookup(props, "has-focus", "b", &focus);
            g_variant_lookup(props, "app-id", "&s", &appId);
            windows[title] = {focus != FALSE, appId};
        }
        g_variant_iter_free(iter);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return windows;
}

TEST_F(Gnome, WindowListAndFrontApplicationMatchTheShell) {
    auto back = solid("3366cc", "gnometest.back", "Back window", "500x400");
    auto front = solid("cc6633", "gnometest.front", "Front window", "400x300");
    // The Shell focuses the newest window once it has drawn it; windows of
    // earlier tests' clients may take a moment to go.
    std::map<std::string, ShellSeen> shell;
    ASSERT_TRUE(eventually([&] {
        shell = shellWindowsByTitle();
        return shell.size() == 2 && shell["Front window"].focus && shell.count("Back window");
    }));

    auto reply = nlohmann::json::parse(runHelper({"frontmost"}).out);
    EXPECT_EQ(reply["title"], "Front window");
    EXPECT_EQ(reply["app"], "Front App");
    EXPECT_EQ(reply["bundle"], "gnometest.front");
    EXPECT_NE(reply["wid"], 0);
    std::set<std::string> listed;
    for (const auto& win : reply["wins"]) listed.insert(win["title"].get<std::string>());
    std::set<std::string> others;
    for (const auto& [title, seen] : shell)
        if (!seen.focus) others.insert(title);
    EXPECT_EQ(listed, others) << reply.dump();
    EXPECT_EQ(reply["wins"][0]["app"], "Back App");
    EXPECT_EQ(reply["wins"][0]["bundle"], "gnometest.back");
}

TEST_F(Gnome, RefusalsCarryTheirCauseAndTheNextCallFindsTheExtensionAgain) {
    auto red = solid("ff0000", "gnometest.refusal", "Refusal red", "400x300");
    const std::string rule = "=gnometest.refusal";
    auto expectRefusal = [&](Coprocess& helper, const std::string& cause) {
        EXPECT_EQ(helper.ask({"shot", "all", "0", out("refused").string(), rule}), "[]");
        EXPECT_NE(helper.stderrText().find("shot: 캡처 실패 " + cause), std::string::npos)
            << helper.stderrText();
        auto perm = nlohmann::json::parse(*helper.ask({"perm"}));
        EXPECT_EQ(perm["screen"], false);
    };

    // An executable other than the admitted ones: the same program, copied.
    fs::path foreign = fs::path(scratch_.path()) / "helper";
    fs::copy_file(HELPER_BINARY, foreign);
    auto result = runProgram({foreign.string(), "shot", "all", "0", out("foreign").string(), rule});
    EXPECT_EQ(result.out, "[]\n");
    EXPECT_NE(result.err.find("shot: 캡처 실패 the GNOME Shell extension refused this program"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(out("foreign.jpg")));

    Coprocess helper;
    helper::Image before = shotImage(helper, out("before"), {rule});
    ASSERT_TRUE(before) << helper.stderrText();
    EXPECT_EQ(countColor(before, 0xff0000), 0);

    enableOnly("", std::nullopt);
    expectRefusal(helper, "the GNOME Shell extension is not enabled");
    // Without rules the screen may be shown as it is: Mutter's screen cast.
    helper::Image cast = shotImage(helper, out("cast"), {}, "main");
    ASSERT_TRUE(cast) << helper.stderrText();
    EXPECT_GT(countColor(cast, 0xff0000), 400 * 300 * 9 / 10);
    enableOnly(env("HELPER_GNOME_OLD_EXTENSION"), 0);
    expectRefusal(helper, "the GNOME Shell extension is of another version");
    enableOnly(env("HELPER_GNOME_EXTENSION"), kProtocol);

    // The same co-process finds the extension back.
    helper::Image again = shotImage(helper, out("again"), {rule});
    ASSERT_TRUE(again) << helper.stderrText();
    EXPECT_EQ(countColor(again, 0xff0000), 0);
    EXPECT_EQ(nlohmann::json::parse(*helper.ask({"perm"}))["screen"], true);
    EXPECT_TRUE(nlohmann::json::parse(*helper.ask({"idle"})).is_number());
}

}  // namespace

namespace {

TEST_F(Gnome, NoPictureOfTheWindowsBehindTheLockScreen) {
    auto red = solid("ff0000", "gnometest.refusal", "Behind the lock", "400x300");
    Coprocess helper;
    ASSERT_TRUE(setLocked(true));
    // Locking disables every extension not made for the lock screen, this
    // one too: no composed picture can show what the lock screen covers.
    EXPECT_EQ(helper.ask({"shot", "all", "0", out("locked").string(), "=gnometest.refusal"}), "[]");
    EXPECT_NE(helper.stderrText().find("shot: 캡처 실패 the GNOME Shell extension is not enabled"),
              std::string::npos)
        << helper.stderrText();
    ASSERT_TRUE(setLocked(false));
    EXPECT_TRUE(eventually([] { return extensionProtocol() == kProtocol; }));
    helper::Image unlocked = shotImage(helper, out("unlocked"), {"=gnometest.refusal"});
    ASSERT_TRUE(unlocked) << helper.stderrText();
    EXPECT_EQ(countColor(unlocked, 0xff0000), 0);
}

}  // namespace

namespace {

constexpr std::uint32_t kSecret = 0xff0000;
constexpr std::uint32_t kChild = 0xff00ff;

// An xterm on the Shell's XWayland, all of it in one colour.
std::unique_ptr<Tool> xterm(const std::string& title, const std::string& color) {
    auto client = std::make_unique<Tool>(std::vector<std::string>{
        "/usr/bin/xterm", "-title", title, "-geometry", "50x16+300+200", "-bg", "#" + color, "-fg",
        "#" + color, "-cr", "#" + color, "-b", "0", "-e", "cat"});
    client->terminateOnStop();
    return client;
}

nlohmann::json frontmost(Coprocess& helper) {
    auto reply = helper.ask({"frontmost"});
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json::object();
}

// The same application is left out however a rule names it and however it
// is built: with a desktop entry the Shell knows, one only this program
// sees, none, an id ending in ".desktop", an X11 client of XWayland, two
// processes, a dialog that names itself otherwise, a popup, and another
// process's window made its child through xdg-foreign (as the portals
// attach their file choosers). Still and while its window resizes, and its
// front window's own picture is refused.
TEST_F(Gnome, AnExcludedApplicationIsLeftOutHoweverItIsNamedAndBuilt) {
    enum class Kind { Plain, SecondProcess, Dialog, Popup, ForeignChild, XTerm };
    struct Scene {
        const char* what;
        Kind kind;
        std::string appId;
        std::vector<std::string> rules;
    };
    const Scene scenes[] = {
        {"entry the Shell knows",
         Kind::Plain,
         "gnometest.known",
         {"=gnometest.known", "~testknown", "@Known Red"}},
        {"entry only this program sees",
         Kind::Plain,
         "gnometest.still",
         {"=gnometest.still", "~teststill", "@Still Red"}},
        {"no entry", Kind::Plain, "gnometest.bare", {"=gnometest.bare", "~testbare"}},
        {"id ending in .desktop",
         Kind::Plain,
         "gnometest.lower.desktop",
         {"=gnometest.lower", "~testlower", "@Lower Red"}},
        {"XWayland xterm", Kind::XTerm, "", {"=debian-xterm", "~xterm", "@XTerm"}},
        {"second process",
         Kind::SecondProcess,
         "gnometest.still",
         {"=gnometest.still", "@Still Red"}},
        {"dialog with another app id",
         Kind::Dialog,
         "gnometest.still",
         {"=gnometest.still", "~teststill", "@Still Red"}},
        {"popup", Kind::Popup, "gnometest.still", {"=gnometest.still", "@Still Red"}},
        {"xdg-foreign child of another process",
         Kind::ForeignChild,
         "gnometest.still",
         {"=gnometest.still", "~teststill", "@Still Red"}},
    };
    for (const Scene& scene : scenes) {
        for (bool resizing : {false, true}) {
            if (resizing && scene.kind == Kind::XTerm) continue;
            SCOPED_TRACE(std::string(scene.what) + (resizing ? ", resizing" : ", still"));
            auto shown = solid("00ff00", "gnometest.green", "Green", "300x200");
            std::vector<std::string> extra;
            if (resizing) extra = {"--resize-every-ms", "30"};
            if (scene.kind == Kind::Dialog)
                extra.insert(extra.end(), {"--dialog", "--dialog-app-id", "gnometest.other",
                                           "--popup-after-ms", "0", "--popup-color", "ff00ff"});
            if (scene.kind == Kind::Popup)
                extra.insert(extra.end(), {"--popup-after-ms", "0", "--popup-color", "ff00ff"});
            if (scene.kind == Kind::ForeignChild) extra.push_back("--export");
            std::vector<std::unique_ptr<Tool>> clients;
            if (scene.kind == Kind::XTerm)
                clients.push_back(xterm("Secret xterm", "ff0000"));
            else
                clients.push_back(solid("ff0000", scene.appId, "Secret", "400x300", extra));
            if (scene.kind == Kind::SecondProcess)
                clients.push_back(solid("ff0000", scene.appId, "Secret too", "200x150"));
            if (scene.kind == Kind::Dialog || scene.kind == Kind::Popup) {
                ASSERT_TRUE(clients[0]->waitFor("popup"));
            }
            if (scene.kind == Kind::ForeignChild) {
                std::optional<std::string> handle = clients[0]->line();
                ASSERT_TRUE(handle && handle->starts_with("handle ")) << handle.value_or("none");
                clients.push_back(solid("ff00ff", "gnometest.chooser", "Chooser", "250x150",
                                        {"--parent-handle", handle->substr(7)}));
            }
            Coprocess helper;
            // Without rules all of it is there: the counts below mean something.
            // (A growing window may cover the green one; the pictures below
            // leave it out and show the green whole.)
            bool child = scene.kind == Kind::Dialog || scene.kind == Kind::Popup ||
                         scene.kind == Kind::ForeignChild;
            ASSERT_TRUE(
                drawn(helper, out("control"), {{kSecret, 10000}, {kChild, child ? 5000 : 0}}));
            std::string wid;
            ASSERT_TRUE(eventually([&] {
                auto front = frontmost(helper);
                // Mutter may keep the focus from a new X11 window; a pager's
                // request gives it.
                if (scene.kind == Kind::XTerm && front.value("title", "") != "Secret xterm")
                    runProgram({"/usr/bin/xdotool", "search", "--name", "^Secret xterm$",
                                "windowactivate"});
                if (front.value("title", "") == "Green" || !front.contains("wid")) return false;
                wid = std::to_string(front["wid"].get<long long>());
                return true;
            }));
            for (const std::string& rule : scene.rules) {
                for (int i = 0; i < (resizing ? 3 : 1); ++i) {
                    helper::Image picture = shotImage(helper, out("scene"), {rule});
                    ASSERT_TRUE(picture) << rule << " " << helper.stderrText();
                    EXPECT_EQ(countColor(picture, kSecret), 0) << rule;
                    EXPECT_EQ(countColor(picture, kChild), 0) << rule;
                    EXPECT_GE(countColor(picture, kGreen), 300 * 200 * 95 / 100) << rule;
                }
                if (!resizing) {
                    EXPECT_EQ(helper.ask({"shot", "window", wid, out("front").string(), rule}),
                              "[]")
                        << rule;
                }
            }
            // A rule that names nothing of it leaves it in.
            EXPECT_GT(countColor(shotImage(helper, out("kept"), {"=gnometest.nobody"}), kSecret),
                      10000);
            EXPECT_EQ(helper.stderrText(), "");
        }
    }
}

// frontmost names an application as the X11 desktop does, whoever knows
// its desktop entry.
TEST_F(Gnome, FrontApplicationIsNamedAsOnX11) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Tool>()> start;
        std::string app, bundle;
        bool shellKnowsEntry;
    };
    const Case cases[] = {
        {"entry the Shell knows",
         [] { return solid("3366cc", "gnometest.known", "Front", "300x200"); }, "Known Red",
         "gnometest.known", true},
        {"entry only this program sees",
         [] { return solid("3366cc", "gnometest.still", "Front", "300x200"); }, "Still Red",
         "gnometest.still", false},
        {"id ending in .desktop",
         [] { return solid("3366cc", "gnometest.lower.desktop", "Front", "300x200"); }, "Lower Red",
         "gnometest.lower", false},
        {"XWayland xterm", [] { return xterm("Front", "3366cc"); }, "XTerm", "debian-xterm", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = c.start();
        std::map<std::string, ShellSeen> shell;
        ASSERT_TRUE(eventually([&] {
            shell = shellWindowsByTitle();
            return shell.size() == 1 && shell["Front"].focus;
        }));
        EXPECT_EQ(shell["Front"].appId.ends_with(".desktop"), c.shellKnowsEntry)
            << shell["Front"].appId;
        auto front = nlohmann::json::parse(runHelper({"frontmost"}).out);
        EXPECT_EQ(front["app"], c.app);
        EXPECT_EQ(front["bundle"], c.bundle);
    }
}

// A window that takes the excluded app id every other 10 ms, drawing the
// excluded colour under it, never reaches a picture of either mode; under
// its own app id it is shown.
TEST_F(Gnome, AWindowThatKeepsSwitchingToAnExcludedAppIdNeverShows) {
    auto green = solid("00ff00", "gnometest.green", "Green", "300x200");
    auto switcher = solid("0000ff", "gnometest.switch", "Switcher", "400x300",
                          {"--switch-app-id", "gnometest.secret", "--switch-every-ms", "10",
                           "--switch-color", "ff0000"});
    Coprocess helper;
    std::string wid;
    ASSERT_TRUE(eventually([&] {
        auto front = frontmost(helper);
        if (front.value("title", "") != "Switcher") return false;
        wid = std::to_string(front["wid"].get<long long>());
        return true;
    }));
    long leaked = 0, shownBlue = 0;
    int written = 0;
    const int pictures = testing_support::kSanitizerBuild ? 30 : 100;
    for (int i = 0; i < pictures; ++i) {
        for (const char* mode : {"main", "window"}) {
            helper::Image picture = shotImage(helper, out(mode), {"=gnometest.secret"}, mode, wid);
            if (!picture) continue;  // a window picture refused while it is the excluded one
            ++written;
            leaked += countColor(picture, kSecret);
            shownBlue += countColor(picture, 0x0000ff) > 0;
        }
    }
    EXPECT_EQ(leaked, 0) << "in " << written << " pictures";
    EXPECT_GE(written, pictures);
    EXPECT_GT(shownBlue, 0);
}

// A process connects to the bus, forks, and execs this program while its
// child keeps the connection: the child cannot use it, and the program
// itself is still served.
TEST_F(Gnome, AConnectionBorrowedFromTheProgramIsRefused) {
    auto secret = solid("ff0000", "gnometest.still", "Secret", "400x300");
    Tool borrower({tool("bus_borrower"), fs::canonical(HELPER_BINARY).string()});
    for (const char* call : {"ListWindows", "DisplayPicture"}) {
        std::optional<std::string> line = borrower.line();
        ASSERT_TRUE(line) << call;
        EXPECT_TRUE(
            line->starts_with(std::string(call) + " error local.quenlarch.Helper.Error.Refused"))
            << *line;
    }
    Coprocess helper;
    helper::Image picture = shotImage(helper, out("served"), {"=gnometest.still"});
    ASSERT_TRUE(picture) << helper.stderrText();
    EXPECT_EQ(countColor(picture, kSecret), 0);
}

}  // namespace
