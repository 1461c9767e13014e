// Writing commands against full, read-only and missing directories: the
// failure shows in the reply, no partial file is left behind, and what was
// there before is untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/small_disk.h"

using testing_support::Coprocess;
using testing_support::SmallDisk;

namespace {

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

}  // namespace

TEST(DiskFaults, ShotOnAFullDiskWritesNothingAndSaysSo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    SmallDisk disk(256);
    if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk.fill(2048);  // room for the start of a JPEG, not for the rest
    Coprocess helper;
    for (const char* mode : {"main", "all"}) {
        auto reply = helper.ask({"shot", mode, "0", disk.path() + "/full"});
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, "[]") << mode;
        EXPECT_EQ(disk.listing(), "filler ") << mode;
    }
    // Space again: the same process writes the file.
    std::filesystem::remove(disk.path() + "/filler");
    auto reply = helper.ask({"shot", "main", "0", disk.path() + "/room"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(nlohmann::json::parse(*reply), nlohmann::json::array({disk.path() + "/room.jpg"}));
    EXPECT_EQ(helper.finish(), 0);
}

TEST(DiskFaults, WritingCommandsOnReadOnlyAndMissingDirectories) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    SmallDisk readOnly(64, true);
    if (!readOnly.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    Coprocess helper;
    for (const std::string& dir : {readOnly.path(), std::string("/nonexistent/helper/dir")}) {
        EXPECT_EQ(helper.ask({"shot", "main", "0", dir + "/s"}), "[]") << dir;
        EXPECT_EQ(helper.ask({"shot", "all", "0", dir + "/s"}), "[]") << dir;
        EXPECT_EQ(helper.ask({"icon", "org.gnome.Nautilus", dir + "/i.png"}), "") << dir;
    }
    EXPECT_EQ(readOnly.listing(), "");
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}
