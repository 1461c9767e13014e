// Launch records and the desktop ids of desktop-file paths.
#include <gtest/gtest.h>

#include <string>

#include "platform/app_identity.h"

using helper::platform::DesktopEntry;
using helper::platform::desktopIdForPath;
using helper::platform::launchedDesktopFile;

namespace {

// Checks how a running process gets an application id and a name. launchedDesktopFile reads a
// desktop file's path from the process's environment, desktopIdForPath turns such a path into an
// id, matchDesktopEntry works from window hints instead, and displayName picks the name to show.
// They are tested separately on plain values, so no process or window is needed; envBlock joins
// entries as an environment block does, each ended by a NUL.
std::string envBlock(std::initializer_list<std::string> entries) {
    std::string all;
    for (const auto& e : entries) all += e + '\0';
    return all;
}

}  // namespace

TEST(AppIdentity, LaunchRecordCountsOnlyForTheProcessItWasMadeFor) {
    const std::string file = "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/gedit.desktop";
    struct Case {
        std::string block;
        std::optional<std::string> expected;
    } cases[] = {
        {envBlock({"HOME=/h", file, "GIO_LAUNCHED_DESKTOP_FILE_PID=42"}),
         "/usr/share/applications/gedit.desktop"},
        {envBlock({file}), "/usr/share/applications/gedit.desktop"},          // no pid recorded
        {envBlock({file, "GIO_LAUNCHED_DESKTOP_FILE_PID=7"}), std::nullopt},  // inherited
        {envBlock({"GIO_LAUNCHED_DESKTOP_FILE="}), std::nullopt},
        {envBlock({"XGIO_LAUNCHED_DESKTOP_FILE=/a.desktop"}), std::nullopt},
        {envBlock({"PATH=/bin"}), std::nullopt},
        {"", std::nullopt},
        {"GIO_LAUNCHED_DESKTOP_FILE=/last.desktop", "/last.desktop"},  // no final NUL
    };
    // 42 is the process asked about. A record with pid 7 was made for another process, and
    // children inherit it along with the environment, so it must not name this one.
    for (const auto& c : cases) EXPECT_EQ(launchedDesktopFile(c.block, 42), c.expected) << c.block;
}

TEST(AppIdentity, DesktopIdComesFromThePathBelowTheApplicationsFolder) {
    // One folder ends in a slash and the other does not; both must match.
    std::vector<std::string> dirs = {"/home/u/.local/share", "/usr/share/"};
    EXPECT_EQ(desktopIdForPath("/usr/share/applications/org.gnome.Maps.desktop", dirs),
              "org.gnome.Maps");
    // A subfolder becomes part of the id, joined with a dash, so kde4/kate.desktop gives
    // kde4-kate.
    EXPECT_EQ(desktopIdForPath("/usr/share/applications/kde4/kate.desktop", dirs), "kde4-kate");
    EXPECT_EQ(desktopIdForPath("/home/u/.local/share/applications/x.desktop", dirs), "x");
    // Outside the listed folders, only the file name without its extension is used.
    EXPECT_EQ(desktopIdForPath("/tmp/elsewhere/tool.desktop", dirs), "tool");
    EXPECT_EQ(desktopIdForPath("/tmp/noext", dirs), "noext");
}
