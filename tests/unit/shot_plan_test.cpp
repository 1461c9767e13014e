// Target choice, picture sizes, file names and the capture flow of a
// screenshot, over plain data and a scripted platform.
#include "capture/shot_plan.h"

#include <gtest/gtest.h>

#include <map>

#include "capture/shot.h"

using namespace helper::capture;

// Sizes are given in points times a scale, and the picture is shrunk to a height of 1080 but not
// enlarged: 1280x720 stays as it is. The width is cut, not rounded: 1512x982 at scale 2 is
// 3024x1964 pixels, and 3024 * 1080 / 1964 = 1662.9 gives 1662. Neither side falls below 2, so
// 1x5000, whose width would come to 0.2, gives 2x1080. Odd widths are allowed, as 1919 shows.
TEST(PictureSize, FitsHeightAndKeepsProportions) {
    struct Case {
        double w, h;
        float scale;
        std::int64_t width, height;
    } cases[] = {
        {1512, 982, 2, 1662, 1080},
        {1440, 900, 2, 1728, 1080},
        {2560, 1440, 1, 1920, 1080},
        {1920, 1080, 1, 1920, 1080},
        {1280, 720, 1, 1280, 720},
        {500, 300, 2, 1000, 600},
        {1, 1, 1, 2, 2},
        {3000, 1, 1, 3000, 2},
        {1, 5000, 1, 2, 1080},
        {1920, 1080.5, 1, 1919, 1080},
    };
    for (const Case& c : cases) {
        PixelSize s = pictureSize(c.w, c.h, c.scale);
        EXPECT_EQ(s.width, c.width) << c.w << "x" << c.h << "@" << c.scale;
        EXPECT_EQ(s.height, c.height) << c.w << "x" << c.h << "@" << c.scale;
    }
}

// The number in a name is the target's index plus one, left out for index 0. An empty base is not
// replaced by a default name.
TEST(TargetPath, FirstTargetHasNoNumber) {
    EXPECT_EQ(targetPath("/tmp/s", 0), "/tmp/s.jpg");
    EXPECT_EQ(targetPath("/tmp/s", 1), "/tmp/s_2.jpg");
    EXPECT_EQ(targetPath("/tmp/s", 3), "/tmp/s_4.jpg");
    EXPECT_EQ(targetPath("", 0), ".jpg");
}

// Matching is case-sensitive and does not trim, and whatever is not a keyword, the empty string
// included, falls back to Main.
TEST(Mode, OnlyExactKeywords) {
    EXPECT_EQ(modeOf("window"), Mode::Window);
    EXPECT_EQ(modeOf("all"), Mode::All);
    for (const char* other : {"", "Window", "ALL", "all ", "main"})
        EXPECT_EQ(modeOf(other), Mode::Main) << other;
}

namespace {

// A window's second field is the index of its owner in apps: 11 belongs to Vault, 12 to Editor, 13
// to nobody. With several displays the main one is the second, 101, so a plan that just took the
// first display would fail.
Content desktop(int displays) {
    Content c;
    c.apps = {{"org.example.Vault", "Vault"}, {"org.example.Editor", "Editor"}};
    c.windows = {{11, 0}, {12, 1}, {13, std::nullopt}};
    for (int i = 0; i < displays; ++i) c.displays.push_back({static_cast<std::uint32_t>(100 + i)});
    c.mainDisplay = displays > 1 ? 101 : 100;
    return c;
}

std::vector<std::uint32_t> ids(const Plan& p) {
    std::vector<std::uint32_t> out;
    for (const Target& t : p.targets) out.push_back(t.id);
    return out;
}

}  // namespace

TEST(PlanShot, DisplayModes) {
    const std::vector<std::string> hide = {"~vault", "!org.example.editor", "=org.example.editor"};
    // Five displays yield four targets, in listed order: the plan stops at four. Only app 0,
    // Vault, is left out; the two lower-case rules do not hit org.example.Editor.
    Plan all = planShot(Mode::All, 0, hide, desktop(5));
    EXPECT_EQ(ids(all), (std::vector<std::uint32_t>{100, 101, 102, 103}));
    EXPECT_EQ(all.excludedApps, std::vector<std::size_t>{0});
    EXPECT_FALSE(all.diagnostic);

    // The window number 12 exists but has no effect outside Window mode.
    Plan main = planShot(Mode::Main, 12, hide, desktop(3));
    EXPECT_EQ(ids(main), std::vector<std::uint32_t>{101});
    EXPECT_EQ(main.targets[0].kind, Target::Kind::Display);

    // There is no falling back to another display when the main one is missing.
    Content none = desktop(2);
    none.mainDisplay = 7;  // the main display is not among those listed
    EXPECT_TRUE(planShot(Mode::Main, 0, {}, none).targets.empty());
}

TEST(PlanShot, WindowMode) {
    const std::vector<std::string> hide = {"@vault", "@editor"};
    Plan own = planShot(Mode::Window, 13, hide, desktop(1));
    ASSERT_EQ(ids(own), std::vector<std::uint32_t>{13});  // unowned: rules do not apply
    EXPECT_EQ(own.targets[0].kind, Target::Kind::Window);

    // Window 12 exists but its owner, Editor, is hidden. The plan is empty without a diagnostic,
    // unlike the missing windows below.
    Plan hidden = planShot(Mode::Window, 12, hide, desktop(1));
    EXPECT_TRUE(hidden.targets.empty());
    EXPECT_FALSE(hidden.diagnostic);

    // The number must be compared in 64 bits: 4294967296 + 11 cut to 32 bits would be 11, an
    // existing window. The message repeats the number as it was asked for.
    struct Missing {
        std::int64_t wid;
        const char* line;
    } missing[] = {
        {0, "shot: 창 0 없음\n"},
        {-11, "shot: 창 -11 없음\n"},
        {4294967296 + 11, "shot: 창 4294967307 없음\n"},
    };
    for (const Missing& m : missing) {
        Plan p = planShot(Mode::Window, m.wid, {}, desktop(1));
        EXPECT_TRUE(p.targets.empty());
        EXPECT_EQ(p.diagnostic.value_or(""), m.line);
    }
}

TEST(CaptureAndWrite, FailuresShortenTheReplyButKeepNumbers) {
    std::vector<std::string> lines, attempted;
    std::map<std::uint32_t, bool> captureFails = {{101, true}};
    ShotServices services{
        .content = [] { return std::variant<Content, std::string>(desktop(3)); },
        .capture = [&](const Target& t,
                       const Excluded& excluded) -> std::variant<Picture, std::string> {
            EXPECT_TRUE(excluded({"org.example.Vault", "Vault"}));
            EXPECT_FALSE(excluded({"org.example.Editor", "Editor"}));
            // Looking up an id that is not in the map inserts false, so only display 101 fails.
            if (captureFails[t.id]) return std::string("display went away");
            return Picture{std::make_shared<const helper::Bitmap>(), {}, {}};
        },
        .writeJPEG =
            [&](const Picture&, const std::string& path) {
                attempted.push_back(path);
                return path != "/x/s_4.jpg";
            },
        .diagnostic = [&](const std::string& line) { lines.push_back(line); },
    };
    auto written = captureAndWrite(Mode::All, 0, "/x/s", {"@vault"}, services);
    // The failed display 101 had index 1, so s_2 is skipped and display 102 keeps s_3; replies
    // stay tied to the target's position.
    EXPECT_EQ(written, (std::vector<std::string>{"/x/s.jpg", "/x/s_3.jpg"}));
    EXPECT_EQ(lines, std::vector<std::string>{"shot: 캡처 실패 display went away\n"});
    // A failed capture never reaches the writer.
    EXPECT_EQ(attempted, (std::vector<std::string>{"/x/s.jpg", "/x/s_3.jpg"}));

    services.content = [] { return std::variant<Content, std::string>(std::string("no server")); };
    lines.clear();
    EXPECT_TRUE(captureAndWrite(Mode::Main, 0, "/x/s", {}, services).empty());
    EXPECT_EQ(lines, std::vector<std::string>{"shot: 화면 목록 실패 no server\n"});
}

// Lent pixels are only valid until the next capture, which waits for the
// lease: each picture must be written and let go before the next is taken.
TEST(CaptureAndWrite, WritesEachLentPictureBeforeTheNextCapture) {
    // A weak pointer watches the lease without prolonging it. Before the first capture it is
    // empty, which also counts as expired.
    std::weak_ptr<const void> previous;
    std::vector<std::string> order;
    ShotServices services{
        .content = [] { return std::variant<Content, std::string>(desktop(3)); },
        .capture = [&](const Target& t, const Excluded&) -> std::variant<Picture, std::string> {
            EXPECT_TRUE(previous.expired()) << "the last picture is still held";
            order.push_back("capture " + std::to_string(t.id));
            // Once this function returns, the Picture holds the only reference, so the lease ends
            // when the caller drops the picture.
            auto lease = std::make_shared<int>(0);
            previous = lease;
            return Picture{nullptr, {}, lease};
        },
        .writeJPEG =
            [&](const Picture& p, const std::string& path) {
                EXPECT_FALSE(previous.expired());
                EXPECT_EQ(p.lease, previous.lock());
                order.push_back("write " + path);
                return true;
            },
        .diagnostic = [](const std::string&) {},
    };
    captureAndWrite(Mode::All, 0, "s", {}, services);
    EXPECT_EQ(order, (std::vector<std::string>{"capture 100", "write s.jpg", "capture 101",
                                               "write s_2.jpg", "capture 102", "write s_3.jpg"}));
}

TEST(CaptureAndWrite, NameHoldingNulCapturesNothing) {
    int calls = 0;
    ShotServices services{
        .content =
            [&] {
                ++calls;
                return std::variant<Content, std::string>(desktop(1));
            },
        .capture = [&](const Target&, const Excluded&) -> std::variant<Picture, std::string> {
            ++calls;
            return Picture{std::make_shared<const helper::Bitmap>(), {}, {}};
        },
        .writeJPEG = [&](const Picture&, const std::string&) { return ++calls > 0; },
        .diagnostic = [&](const std::string&) { ++calls; },
    };
    // The length 9 is needed to carry the NUL into the string; without it the name would end at
    // /x/s, as it would for a file call taking a C string.
    EXPECT_TRUE(captureAndWrite(Mode::Main, 0, std::string("/x/s\0.jpg", 9), {}, services).empty());
    // All four services count their calls, so zero means the name is refused before the content is
    // even listed, and without a diagnostic.
    EXPECT_EQ(calls, 0);
}

// JSON allows a slash to be written bare or escaped; the reply uses the escaped form, and readers
// comparing raw text depend on it.
TEST(ShotReply, EscapesSolidus) {
    EXPECT_EQ(shotReply({}), "[]");
    EXPECT_EQ(shotReply({"/tmp/s.jpg", "/tmp/s_2.jpg"}),
              "[\"\\/tmp\\/s.jpg\",\"\\/tmp\\/s_2.jpg\"]");
}
