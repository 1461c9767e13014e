// shot against the real test desktop: coloured windows, the pictures read
// back, and the colours of a left-out application counted in them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture/image.h"
#include "support/pixels.h"
#include "support/process.h"
#include "support/test_window.h"

using testing_support::Coprocess;
using testing_support::countColor;
using testing_support::runHelper;
using testing_support::runProgram;
using testing_support::TestWindow;

namespace {

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

constexpr std::uint32_t kVault = 0xff00ff, kUnder = 0x00c000, kOther = 0x0000ff;

std::vector<std::string> paths(const std::string& reply) {
    return nlohmann::json::parse(reply).get<std::vector<std::string>>();
}

class Scratch {
  public:
    Scratch() {
        char dir[] = "/tmp/helper-shot.XXXXXX";
        path_ = mkdtemp(dir) ? dir : "/tmp";
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string base(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A green window, the left-out "Vault" window inside it and a blue window
// over part of both.
struct Scene {
    TestWindow under{{"--class", "Under", "--color", "00c000", "--geometry", "700x500+100+100"}};
    TestWindow vault{{"--class", "Vault", "--color", "ff00ff", "--geometry", "300x200+250+250"}};
    TestWindow other{{"--class", "Other", "--color", "0000ff", "--geometry", "300x200+450+350"}};
    bool ready() const { return under.id() && vault.id() && other.id(); }
};

}  // namespace

TEST(Shot, LeftOutApplicationNeverReachesTheFile) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    Scene scene;
    ASSERT_TRUE(scene.ready());
    Scratch dir;

    // The screen as it is shows the window; the rules take it out, also in
    // the very first picture of a process, whose redirect is fresh.
    auto plain = runHelper({"shot", "main", "0", dir.base("plain")});
    ASSERT_EQ(paths(plain.out), std::vector<std::string>{dir.base("plain") + ".jpg"});
    EXPECT_GT(countColor(helper::loadImage(dir.base("plain") + ".jpg"), kVault), 40000);

    auto oneShot = runHelper({"shot", "main", "0", dir.base("one"), "@vault"});
    EXPECT_EQ(oneShot.err, "");
    helper::Image one = helper::loadImage(dir.base("one") + ".jpg");
    EXPECT_EQ(countColor(one, kVault), 0);
    // Where "Other" lies over the left-out window it may show that
    // window's pixels (a window without background shows what lay beneath
    // when it mapped), so a fresh redirect hides its 100x100 part there.
    EXPECT_GT(countColor(one, kOther), 45000);

    Coprocess helper;
    for (int round = 0; round < 3; ++round) {
        std::string base = dir.base("co" + std::to_string(round));
        auto reply = helper.ask({"shot", "all", "0", base, "@VAULT"});
        ASSERT_TRUE(reply);
        ASSERT_EQ(paths(*reply), std::vector<std::string>{base + ".jpg"});
        helper::Image image = helper::loadImage(base + ".jpg");
        EXPECT_EQ(countColor(image, kVault), 0) << "round " << round;
        EXPECT_GT(countColor(image, kUnder), 100000) << "round " << round;
        // Repaints after the first picture make the pixels beneath true.
        ASSERT_TRUE(scene.under.command("color 00c000"));
    }
    // Covered windows are whole once repainted, and so is the window over
    // the left-out one once it shows something new there: the picture
    // equals the screen with the left-out window really gone, but for the
    // window manager's frame of "Other" where it lies over the left-out
    // window (it has not changed since the redirect, so it stays hidden).
    ASSERT_TRUE(scene.other.command("color 0000c0"));
    auto composed = helper.ask({"shot", "main", "0", dir.base("composed"), "@vault"});
    ASSERT_TRUE(scene.vault.command("unmap"));
    auto unmapped = helper.ask({"shot", "main", "0", dir.base("unmapped")});
    ASSERT_TRUE(composed && unmapped);
    helper::Image a = helper::loadImage(dir.base("composed") + ".jpg");
    helper::Image b = helper::loadImage(dir.base("unmapped") + ".jpg");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    long differ = 0;
    int x0 = 9999, x1 = 0, y0 = 9999, y1 = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            // The frame's title and border over the left-out window, with
            // a margin for the encoding; "Other"'s own pixels are not in it.
            const bool overVault = x >= 432 && x < 568 && y >= 314 && y < 472;
            const bool ownPixels = x >= 466 && y >= 366;
            const std::size_t at = y * a->stride + 4 * x;
            if (!(overVault && !ownPixels) && std::memcmp(&a->pixels[at], &b->pixels[at], 3) != 0) {
                ++differ;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    EXPECT_EQ(differ, 0) << "differing pixels within x " << x0 << "-" << x1 << ", y " << y0 << "-"
                         << y1;
    helper.finish();
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Shot, SeededPixelsOfAGoneWindowStayHidden) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    TestWindow under(
        {"--class", "Under", "--color", "00c000", "--geometry", "700x500+100+100", "--lazy"});
    TestWindow vault({"--class", "Vault", "--color", "ff00ff", "--geometry", "300x200+250+250"});
    TestWindow other({"--class", "Other", "--color", "0000ff", "--geometry", "100x100+1500+700"});
    ASSERT_TRUE(under.id() && vault.id() && other.id());
    Scratch dir;
    Coprocess helper;
    // A window picture takes the redirect while the vault covers the green
    // window; then the vault goes away. The green window never repaints, so
    // its pixmap still holds the vault's pixels where it was covered.
    ASSERT_TRUE(helper.ask({"shot", "window", std::to_string(other.id()), dir.base("w")}));
    ASSERT_TRUE(vault.command("unmap"));
    auto reply = helper.ask({"shot", "main", "0", dir.base("after"), "@vault"});
    ASSERT_TRUE(reply);
    ASSERT_EQ(paths(*reply), std::vector<std::string>{dir.base("after") + ".jpg"});
    EXPECT_EQ(countColor(helper::loadImage(dir.base("after") + ".jpg"), kVault), 0);
    // Once the green window repaints, its own pixels show again.
    ASSERT_TRUE(under.command("color 00c000"));
    auto plain = helper.ask({"shot", "main", "0", dir.base("plain"), "@vault"});
    helper::Image image = helper::loadImage(dir.base("plain") + ".jpg");
    EXPECT_EQ(countColor(image, kVault), 0);
    EXPECT_GT(countColor(image, kUnder), 340000);
    helper.finish();
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Shot, WindowModeTakesTheFrameAlone) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    Scene scene;
    ASSERT_TRUE(scene.ready());
    Scratch dir;
    const std::string under = std::to_string(scene.under.id());

    // A fresh process: the parts the others covered cannot be trusted yet
    // and are filled, but never show the covering windows.
    auto fresh = runHelper({"shot", "window", under, dir.base("fresh")});
    ASSERT_EQ(paths(fresh.out), std::vector<std::string>{dir.base("fresh") + ".jpg"});
    helper::Image first = helper::loadImage(dir.base("fresh") + ".jpg");
    ASSERT_TRUE(first);
    EXPECT_GE(first->width, 700);
    EXPECT_GE(first->height, 500);
    EXPECT_EQ(countColor(first, kVault), 0);
    EXPECT_EQ(countColor(first, kOther), 0);

    Coprocess helper;
    ASSERT_TRUE(helper.ask({"shot", "window", under, dir.base("warm")}));
    ASSERT_TRUE(scene.under.command("color 00c000"));
    ASSERT_EQ(paths(*helper.ask({"shot", "window", under, dir.base("whole"), "@vault"})),
              std::vector<std::string>{dir.base("whole") + ".jpg"});
    helper::Image whole = helper::loadImage(dir.base("whole") + ".jpg");
    EXPECT_GE(countColor(whole, kUnder), 700 * 500 - 2000);
    EXPECT_EQ(countColor(whole, kVault), 0);

    // The left-out application's own window is refused without a word.
    EXPECT_EQ(
        helper.ask({"shot", "window", std::to_string(scene.vault.id()), dir.base("v"), "@vault"}),
        "[]");
    EXPECT_FALSE(std::filesystem::exists(dir.base("v") + ".jpg"));
    helper.finish();
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Shot, MissingWindowsAndUnwritableFiles) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    TestWindow hidden({"--class", "Hidden", "--minimize"});
    ASSERT_TRUE(hidden.id());
    // The window manager unmaps a minimised window a moment after it asks.
    for (int i = 0; i < 100; ++i) {
        auto info = runProgram({"/usr/bin/xwininfo", "-id", std::to_string(hidden.id())});
        if (info.out.find("IsUnMapped") != std::string::npos) break;
        usleep(20000);
    }
    for (std::string wid : {std::string("0"), std::to_string(hidden.id()), std::string("-5")}) {
        auto r = runHelper({"shot", "window", wid, "/tmp/helper-never"});
        EXPECT_EQ(r.out, "[]\n");
        EXPECT_EQ(r.err, "shot: 창 " + wid + " 없음\n");
    }
    auto r = runHelper({"shot", "all", "0", "/nonexistent-dir/s"});
    EXPECT_EQ(r.out, "[]\n");
    EXPECT_EQ(r.err, "");
}

TEST(Shot, EveryMonitorInOrderAtMostFour) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the test desktop";
    // Five monitors over the screen; the first four are captured.
    struct Mon {
        const char* name;
        const char* geometry;
        int width, height;
    } mons[] = {{"M1", "960/254x540/143+0+0", 960, 540},
                {"M2", "960/254x540/143+960+0", 960, 540},
                {"M3", "640/169x540/143+0+540", 640, 540},
                {"M4", "1280/338x540/143+640+540", 1280, 540},
                {"M5", "100/26x100/26+0+0", 100, 100}};
    for (const Mon& m : mons)
        ASSERT_EQ(
            runProgram({"/usr/bin/xrandr", "--setmonitor", m.name, m.geometry, "none"}).status, 0);
    Scratch dir;
    auto r = runHelper({"shot", "all", "0", dir.base("m")});
    for (const Mon& m : mons) runProgram({"/usr/bin/xrandr", "--delmonitor", m.name});

    const std::string b = dir.base("m");
    std::vector<std::string> expected = {b + ".jpg", b + "_2.jpg", b + "_3.jpg", b + "_4.jpg"};
    ASSERT_EQ(paths(r.out), expected);
    for (int i = 0; i < 4; ++i) {
        helper::Image image = helper::loadImage(expected[i]);
        ASSERT_TRUE(image) << expected[i];
        EXPECT_EQ(image->width, mons[i].width) << expected[i];
        EXPECT_EQ(image->height, mons[i].height) << expected[i];
    }
}
