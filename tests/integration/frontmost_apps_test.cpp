// Running applications of real X clients: owner pids from the window and
// the server, desktop entries from a private XDG data directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/apps.h"
#include "support/test_window.h"

namespace fs = std::filesystem;
using helper::platform::runningApplication;
using helper::platform::windowOwnerPid;
using testing_support::TestWindow;

namespace {

// Opens real X windows with chosen class, application id and environment, and checks which desktop
// entry and name the platform code derives for the owning process. The main test writes its
// entries and sets the environment before the first lookup, then runs one window per case. The
// other tests need no window: they cover ids that match nothing and a process known only by its
// pid. The check here lets the window test be skipped where DISPLAY is unset or empty.
bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of the statement, so the text is written out before
    // any lookup reads it.
    std::ofstream(path) << text;
}

// The extra lines follow Name, so they stay in the same group. Exec=true names the program called
// true.
std::string entry(const std::string& name, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nExec=true\nName=" + name + "\n" + extra;
}

}  // namespace

TEST(RunningApplications, DesktopEntryAndNameFollowTheWindowsClues) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    fs::path root = fs::temp_directory_path() / ("probe-apps-" + std::to_string(getpid()));
    fs::path apps = root / "data" / "applications";
    writeFile(apps / "probe-launched.desktop",
              entry("Launched", "Name[de]=Gestartet\nName[fr]=Lance\n"));
    writeFile(apps / "probeclassapp.desktop", entry("Class App"));
    writeFile(apps / "probe-startup.desktop",
              entry("Startup App", "StartupWMClass=StartupThing\n"));
    writeFile(apps / "org.example.ProbeGtk.desktop", entry("Gtk App"));
    // Data directories and the message language are read once per process:
    // set them before anything asks.
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    // Replaces the system's data directories, so applications installed on the machine cannot
    // match a case.
    setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    // LANGUAGE and LC_ALL take precedence over LC_MESSAGES and would override the German set
    // below, which is what makes the first case expect Gestartet.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    setenv("LC_MESSAGES", "de_DE.UTF-8", 1);

    std::string launched =
        "GIO_LAUNCHED_DESKTOP_FILE=" + (apps / "probe-launched.desktop").string();
    // The first two rows differ in the launch pid as well as the class: pid 1 is not the window's
    // process, so the launch hint is ignored and the class picks probeclassapp. The next two match
    // by StartupWMClass and by GTK application id. The last matches no entry, so there is no
    // bundle and the class serves as the name.
    struct Case {
        std::vector<std::string> args, env;
        std::optional<std::string> bundle;
        std::string name;
    } cases[] = {
        {{"--class", "Unrelated"},
         {launched, "GIO_LAUNCHED_DESKTOP_FILE_PID={pid}"},
         "probe-launched",
         "Gestartet"},
        {{"--class", "ProbeClassApp"},
         {launched, "GIO_LAUNCHED_DESKTOP_FILE_PID=1"},
         "probeclassapp",
         "Class App"},
        {{"--class", "StartupThing", "--no-pid"}, {}, "probe-startup", "Startup App"},
        {{"--class", "Whatever", "--gtk-app-id", "org.example.ProbeGtk"},
         {},
         "org.example.ProbeGtk",
         "Gtk App"},
        {{"--class", "NoSuchApp"}, {}, std::nullopt, "NoSuchApp"},
    };
    for (const auto& c : cases) {
        TestWindow window(c.args, c.env);
        ASSERT_NE(window.id(), 0u);
        std::optional<pid_t> pid = windowOwnerPid(window.id());
        // This holds for the --no-pid row too, where the owner has to be found without the
        // window's help.
        EXPECT_EQ(pid, window.pid()) << c.args[1];
        auto app = runningApplication(window.pid(), window.id());
        ASSERT_TRUE(app) << c.args[1];
        EXPECT_EQ(app->pid, window.pid());
        EXPECT_EQ(app->bundleId, c.bundle) << c.args[1];
        EXPECT_EQ(app->localizedName, c.name) << c.args[1];
    }
    fs::remove_all(root);
}

TEST(RunningApplications, NoApplicationForAProcessThatDoesNotRun) {
    EXPECT_FALSE(runningApplication(0));
    EXPECT_FALSE(runningApplication(-1));
    // Linux pids stay below 4194304, so no process can have this one.
    EXPECT_FALSE(runningApplication(999999999));
    EXPECT_FALSE(windowOwnerPid(0));
}

TEST(RunningApplications, WithoutAWindowTheCommandNameIsTheName) {
    auto app = runningApplication(getpid());
    ASSERT_TRUE(app);
    EXPECT_FALSE(app->bundleId);
    // The expected name is the start of this test program's own file name, so renaming the program
    // changes it.
    EXPECT_EQ(app->localizedName, "integration_tes");  // the kernel keeps 15 bytes
}
