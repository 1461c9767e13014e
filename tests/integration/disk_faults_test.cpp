// Writing commands against full, read-only and missing directories: the
// failure shows in the reply, no partial file is left behind, and what was
// there before is untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/small_disk.h"

using testing_support::Coprocess;
using testing_support::SmallDisk;

namespace {

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    // An unset and an empty DISPLAY both count as having no display.
    return d && *d;
}

}  // namespace

TEST(DiskFaults, ShotOnAFullDiskWritesNothingAndSaysSo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    SmallDisk disk(256);
    if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk.fill(2048);  // room for the start of a JPEG, not for the rest
    Coprocess helper;
    // Both modes must fail alike. The listing after each one would reveal a partial picture or a
    // leftover temporary file beside the filler.
    for (const char* mode : {"main", "all"}) {
        auto reply = helper.ask({"shot", mode, "0", disk.path() + "/full"});
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, "[]") << mode;
        EXPECT_EQ(disk.listing(), "filler ") << mode;
    }
    // Space again: the same process writes the file.
    std::filesystem::remove(disk.path() + "/filler");
    // The process that just failed twice must succeed once there is room, so a failure may leave
    // no lasting state. The helper adds .jpg to the path it is given.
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
    // The same requests go to a directory that exists but refuses writes and to one that does not
    // exist. A failed shot answers with an empty list, a failed icon with an empty line of text.
    for (const std::string& dir : {readOnly.path(), std::string("/nonexistent/helper/dir")}) {
        EXPECT_EQ(helper.ask({"shot", "main", "0", dir + "/s"}), "[]") << dir;
        EXPECT_EQ(helper.ask({"shot", "all", "0", dir + "/s"}), "[]") << dir;
        EXPECT_EQ(helper.ask({"icon", "org.gnome.Nautilus", dir + "/i.png"}), "") << dir;
    }
    EXPECT_EQ(readOnly.listing(), "");
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

namespace {

// Screenshot-sized test pictures made by the ffmpeg tool, in a scratch dir.
struct Pictures {
    // Everything in this directory goes with the object, including the segments that the tests
    // write next to the pictures.
    std::string dir;
    std::vector<std::string> paths;
    explicit Pictures(int count) {
        char name[] = "/tmp/helper-pictures.XXXXXX";
        dir = mkdtemp(name);
        for (int i = 0; i < count; ++i) {
            std::string path = dir + "/p" + std::to_string(i) + ".png";
            // Each run writes a single 1280x720 frame of a generated test pattern, so no picture
            // files need to be kept with the tests.
            testing_support::runProgram({"/usr/bin/ffmpeg", "-loglevel", "quiet", "-y", "-f",
                                         "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1",
                                         path});
            paths.push_back(path);
        }
    }
    ~Pictures() { std::filesystem::remove_all(dir); }
};

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, which differs
// from the earlier content that the test expects to find.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DiskFaults, PackAndUnpackOnAFullDiskKeepWhatWasThere) {
    SmallDisk disk(1024);
    if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    Pictures pictures(8);
    const std::string earlier = "an earlier segment, to be kept";
    { std::ofstream(disk.path() + "/seg.mov") << earlier; }
    disk.fill(16 * 1024);  // room for a header, not for eight frames

    Coprocess helper;
    // The output path comes first and the pictures follow in frame order. The path stays at index
    // 1, where it is replaced further down to reuse the same request.
    std::vector<std::string> pack{"pack", disk.path() + "/seg.mov"};
    pack.insert(pack.end(), pictures.paths.begin(), pictures.paths.end());
    auto packed = helper.ask(pack);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(nlohmann::json::parse(*packed).contains("error")) << *packed;
    // The target existed before the failed pack, so its old content must survive byte for byte,
    // and the listing must show no second file.
    EXPECT_EQ(readAll(disk.path() + "/seg.mov"), earlier);
    EXPECT_EQ(disk.listing(), "filler seg.mov ");

    // A good segment elsewhere, its frame written into the full disk.
    std::string segment = pictures.dir + "/good.mov";
    pack[1] = segment;
    auto good = helper.ask(pack);
    ASSERT_TRUE(good);
    ASSERT_FALSE(nlohmann::json::parse(*good).contains("error")) << *good;
    std::filesystem::remove(disk.path() + "/seg.mov");
    // Removing the segment freed some space, so the disk is filled again before the frame is
    // written.
    disk.fill(1024);
    auto unpacked = helper.ask({"unpack", segment, "3", disk.path() + "/frame.jpg"});
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, "{\"ok\":false}");
    // Neither a partial frame.jpg nor a temporary file may remain.
    EXPECT_EQ(disk.listing(), "filler ");
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(DiskFaults, PackAndUnpackOnReadOnlyAndMissingDirectories) {
    SmallDisk readOnly(64, true);
    if (!readOnly.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    Pictures pictures(2);
    Coprocess helper;
    std::string segment = pictures.dir + "/good.mov";
    // The good segment lies in a writable directory and is made first, so that the unpack failures
    // below come from the output path and not from the input.
    ASSERT_TRUE(helper.ask({"pack", segment, pictures.paths[0], pictures.paths[1]}));
    for (const std::string& dir : {readOnly.path(), std::string("/nonexistent/helper/dir")}) {
        auto packed = helper.ask({"pack", dir + "/seg.mov", pictures.paths[0]});
        ASSERT_TRUE(packed);
        EXPECT_TRUE(nlohmann::json::parse(*packed).contains("error")) << dir << ": " << *packed;
        EXPECT_EQ(helper.ask({"unpack", segment, "1", dir + "/f.jpg"}), "{\"ok\":false}") << dir;
    }
    // An empty listing shows that none of the failed commands left anything on the read-only disk.
    EXPECT_EQ(readOnly.listing(), "");
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}
