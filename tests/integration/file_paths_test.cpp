// The paths commands are given, through the real binary: a path holding NUL
// names no file, special files are neither waited on nor replaced, long
// names work, new files are the owner's alone, and a pack cut short leaves
// no temporary behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "pack_fixtures.h"

using namespace segment_fixtures;
using testing_support::Coprocess;
using testing_support::runHelper;

namespace {

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Waits (up to 60 s) until `path` exists; false when it never did.
bool waitFor(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        if (exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Enough full-HD frames that packing them takes a while.
std::vector<std::string> slowPack(const TempDir& dir) {
    auto screens = makeScreens(dir, 8, 1920, 1080);
    std::vector<std::string> images;
    for (int round = 0; round < 5; ++round)
        images.insert(images.end(), screens.begin(), screens.end());
    return images;
}

}  // namespace

TEST(FilePaths, APathHoldingNulIsNoFileForAnyCommand) {
    TempDir dir;
    auto screens = makeScreens(dir, 1, 64, 48);
    const std::string nul("\0", 1);
    std::set<std::string> before = dir.entries();
    Coprocess helper;
    // Cut at the NUL, each path would name a file that exists or could be made.
    EXPECT_EQ(helper.ask({"pack", dir / ("seg" + nul + ".mov"), screens[0]}),
              R"({"error":"writer"})");
    EXPECT_EQ(helper.ask({"pack", dir / "seg.mov", screens[0] + nul + "x"}),
              R"({"error":"no images"})");
    EXPECT_EQ(helper.ask({"ocr", screens[0] + nul + "x"}), "");
    ASSERT_EQ(
        nlohmann::json::parse(runHelper({"pack", dir / "good.mov", screens[0]}).out)["frames"], 1);
    before.insert("good.mov");
    EXPECT_EQ(helper.ask({"unpack", dir / "good.mov", "0", dir / ("f" + nul + ".jpg")}),
              R"({"ok":false})");
    EXPECT_EQ(helper.ask({"unpack", dir / ("good.mov" + nul + "x"), "0", dir / "f.jpg"}),
              R"({"ok":false})");
    EXPECT_EQ(helper.ask({"icon", "org.gnome.Nautilus", dir / ("i" + nul + ".png")}), "");
    if (haveDisplay()) {
        EXPECT_EQ(helper.ask({"shot", "main", "0", dir / ("s" + nul + "x")}), "[]");
    }
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(helper.finish(), 0);
}

TEST(FilePaths, SpecialFilesAreNeverWaitedOnNorReplaced) {
    TempDir dir;
    auto screens = makeScreens(dir, 1, 64, 48);
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Coprocess helper;
    // As an image: skipped at once (a FIFO has no size and may never end).
    EXPECT_EQ(helper.ask({"ocr", fifo}), "");
    EXPECT_EQ(helper.ask({"pack", dir / "seg.mov", fifo}), R"({"error":"no images"})");
    auto reply = nlohmann::json::parse(*helper.ask({"pack", dir / "seg.mov", screens[0], fifo}));
    EXPECT_EQ(reply["frames"], 2);
    // As the file to write: in place. A FIFO without a reader fails at once;
    // a device stays the device.
    EXPECT_EQ(helper.ask({"unpack", dir / "seg.mov", "0", fifo}), R"({"ok":false})");
    EXPECT_EQ(helper.ask({"pack", fifo, screens[0]}), R"({"error":"No such device or address"})");
    EXPECT_EQ(helper.ask({"unpack", dir / "seg.mov", "0", "/dev/null"}), R"({"ok":true})");
    EXPECT_EQ(nlohmann::json::parse(*helper.ask({"pack", "/dev/null", screens[0]}))["frames"], 1);
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(FilePaths, LongNamesWorkAndNewFilesAreTheOwnersAlone) {
    TempDir dir;
    auto screens = makeScreens(dir, 1, 64, 48);
    const std::string longName(250, 'x');  // the limit is 255 bytes
    auto packed =
        nlohmann::json::parse(runHelper({"pack", dir / (longName + ".mov"), screens[0]}).out);
    EXPECT_EQ(packed["frames"], 1);
    EXPECT_EQ(runHelper({"unpack", dir / (longName + ".mov"), "0", dir / (longName + ".jpg")}).out,
              "{\"ok\":true}\n");
    std::vector<std::string> written = {dir / (longName + ".mov"), dir / (longName + ".jpg")};
    if (haveDisplay()) {
        auto shot = runHelper({"shot", "main", "0", dir / longName});
        EXPECT_EQ(nlohmann::json::parse(shot.out),
                  nlohmann::json::array({dir / (longName + ".jpg")}));
    }
    for (const auto& path : written) EXPECT_EQ(modeOf(path) & 0777, 0600u) << path;
    EXPECT_EQ(dir.entries().size(), 3u);  // the screenshot and the two files: no temporaries
}

TEST(FilePaths, APackCutShortLeavesNoTemporary) {
    TempDir dir;
    auto images = slowPack(dir);
    const std::string out = dir / "seg.mov", temporary = out + ".part.mov";
    std::set<std::string> before = dir.entries();

    // Stopped by SIGTERM or SIGINT mid-write: the process ends by that signal
    // and takes its temporary with it.
    for (int signal : {SIGTERM, SIGINT}) {
        // A signal this test ignores (a shell's background job ignores
        // SIGINT) is ignored by the process it starts as well.
        struct sigaction inherited {};
        ::sigaction(signal, nullptr, &inherited);
        if (inherited.sa_handler == SIG_IGN) continue;
        Coprocess helper;
        std::vector<std::string> request = {"pack", out};
        request.insert(request.end(), images.begin(), images.end());
        helper.send(request);
        ASSERT_TRUE(waitFor(temporary));
        ASSERT_EQ(::kill(helper.pid(), signal), 0);
        auto status = helper.waitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 128 + signal);
        EXPECT_EQ(dir.entries(), before) << signal;
    }

    // The rename fails (a directory took the name meanwhile): "rename", and
    // the temporary goes too.
    Coprocess helper;
    std::vector<std::string> request = {"pack", out};
    request.insert(request.end(), images.begin(), images.end());
    helper.send(request);
    ASSERT_TRUE(waitFor(temporary));
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    writeBytes(out + "/taken", "");
    EXPECT_EQ(helper.out(), R"({"error":"rename"})");
    EXPECT_FALSE(exists(temporary));
    EXPECT_EQ(helper.finish(), 0);
}
