// The ocr command on rendered screenshots with known text: how image texts
// are joined, Korean coming back as Hangul, the error rate on the corpus,
// headings and panels, rereading a screen that changed a little, and a
// silent standard error throughout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ocr/cer.h"
#include "support/process.h"

using testing_support::Coprocess;
using testing_support::runHelper;
using testing_support::runProgram;

namespace {

const std::string kCorpus = std::string(HELPER_SOURCE_DIR) + "/tests/fixtures/ocr/";

std::string fixture(const std::string& name) {
    return kCorpus + name + ".png";
}

std::string knownText(const std::string& name) {
    std::ifstream in(kCorpus + name + ".txt", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The screenshot-like scenes of the corpus (the other fixtures are the
// small pictures of the joining tests).
const std::vector<std::string> kScenes = {"chat-dark-13",   "chat-light-14", "document-light-16",
                                          "editor-dark-13", "form-light-12", "terminal-dark-11"};

}  // namespace

TEST(Ocr, ImageTextsJoinWithLineFeedsAndUnreadablePathsVanish) {
    const std::string missing = kCorpus + "no-such-file.png";
    const std::string notImage = kCorpus + "goodbye.txt";
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"no paths", {}, ""},
        {"two lines", {fixture("hello-world")}, "Hello\nWorld"},
        {"two images run together",
         {fixture("hello-world"), fixture("goodbye")},
         "Hello\nWorld\nGoodbye"},
        {"blank image between",
         {fixture("goodbye"), fixture("blank"), fixture("hello-world")},
         "Goodbye\n\nHello\nWorld"},
        {"unreadable between",
         {fixture("goodbye"), missing, fixture("hello-world")},
         "Goodbye\nHello\nWorld"},
        {"blank image last", {fixture("goodbye"), fixture("blank")}, "Goodbye\n"},
        {"only unreadable", {missing, kCorpus, notImage}, ""},
    };
    Coprocess helper;
    for (const Case& c : cases) {
        std::vector<std::string> request{"ocr"};
        request.insert(request.end(), c.paths.begin(), c.paths.end());
        EXPECT_EQ(helper.ask(request), c.reply) << c.name;
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Ocr, OneShotModeAnswersTheSameSilently) {
    // Under the sanitizers, leak checking stays on for this run: the engines
    // and the dictionaries they share must still be reachable at exit.
    auto result = runProgram({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=1", HELPER_BINARY, "ocr",
                              fixture("hello-world"), fixture("blank")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Hello\nWorld\n\n");  // the reply, then the line feed ending it
    EXPECT_EQ(result.err, "");
}

TEST(Ocr, WithoutModelsReadableImagesGiveEmptyTextsSilently) {
    // The recogniser cannot load: every readable image still adds its
    // (empty) text, unreadable paths still add nothing, nothing is printed.
    auto result =
        runProgram({"/usr/bin/env", "TESSDATA_PREFIX=/nonexistent", HELPER_BINARY, "ocr",
                    fixture("hello-world"), kCorpus + "no-such-file.png", fixture("goodbye")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "\n\n");  // two empty image texts, then the final line feed
    EXPECT_EQ(result.err, "");
}

TEST(Ocr, KoreanComesBackAsHangulWords) {
    auto result = runHelper({"ocr", fixture("korean")});
    EXPECT_EQ(result.out, "안녕하세요 반갑습니다\n");
    EXPECT_EQ(result.err, "");
}

TEST(Ocr, CorpusErrorRateStaysLow) {
    // One call per scene in one co-process: the engine stays loaded and
    // each call must still read its image on its own.
    Coprocess helper;
    ocr_quality::Score total;
    for (const std::string& scene : kScenes) {
        auto reply = helper.ask({"ocr", fixture(scene)});
        ASSERT_TRUE(reply) << scene;
        // Lines come without the line feeds that end them, and paragraph
        // breaks add no empty lines.
        EXPECT_EQ(reply->find("\n\n"), std::string::npos) << scene << ":\n" << *reply;
        ocr_quality::Score s = ocr_quality::score(knownText(scene), *reply);
        EXPECT_LT(s.rate(), 0.10) << scene << ":\n" << *reply;
        total.errors += s.errors;
        total.length += s.length;
    }
    EXPECT_LT(total.rate(), 0.05);
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Ocr, ManyImagesInOneCallKeepTheirOrder) {
    // Recognised on several threads, replied in input order.
    const std::vector<std::pair<std::string, std::string>> images = {
        {"goodbye", "Goodbye"},
        {"korean", "안녕하세요 반갑습니다"},
        {"blank", ""},
        {"hello-world", "Hello\nWorld"},
        {"goodbye", "Goodbye"},
        {"blank", ""},
        {"korean", "안녕하세요 반갑습니다"},
        {"hello-world", "Hello\nWorld"},
    };
    std::vector<std::string> request{"ocr"};
    std::string expected;
    for (std::size_t i = 0; i < images.size(); ++i) {
        request.push_back(fixture(images[i].first));
        expected += (i ? "\n" : "") + images[i].second;
    }
    Coprocess helper;
    EXPECT_EQ(helper.ask(request), expected);
}

TEST(Ocr, HeadingsSmallTextAndPanelsReadRight) {
    // Bold and light-on-dark headings of 40 to 100 px come back exactly, 9 px
    // text and coloured bubbles nearly so, and a window of two panels (a
    // dark sidebar beside a light page) panel by panel, never one line
    // running across both.
    struct Case {
        const char* name;
        double bound;
    };
    const Case cases[] = {{"bold-040", 0},    {"size-100", 0},      {"dark-064", 0.02},
                          {"size-009", 0.04}, {"bubbles-022", 0.2}, {"settings-panels", 0.25}};
    Coprocess helper;
    for (const Case& c : cases) {
        auto reply = helper.ask({"ocr", fixture(c.name)});
        ASSERT_TRUE(reply) << c.name;
        EXPECT_LE(ocr_quality::score(knownText(c.name), *reply).rate(), c.bound) << c.name << ":\n"
                                                                                 << *reply;
    }
    auto panels = helper.ask({"ocr", fixture("settings-panels")});
    ASSERT_TRUE(panels);
    for (const char* line : {"일반 General", "디스플레이 Display", "알림 Notifications"})
        EXPECT_NE(panels->find(std::string(line) + "\n"), std::string::npos) << line << ":\n"
                                                                             << *panels;
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
}

TEST(Ocr, ARereadAnswersExactlyWhatAFullReadDoes) {
    // Screens one second apart: after the first, the co-process recognises
    // only what changed; its reply must be the one a fresh process gives.
    const std::string dir = testing::TempDir() + "ocr-pairs-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Fontconfig keeps its caches to the end: no leak check for the drawing.
    auto drawn = runProgram({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
                             std::string(HELPER_TOOLS_DIR) + "/../ocr/render_text", "--pairs", dir,
                             "960x600"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    Coprocess helper;
    for (const char* pair : {"typed", "clock", "scrolled", "raised", "theme", "same"}) {
        const std::string before = dir + "/" + pair + "-a.png", after = dir + "/" + pair + "-b.png";
        auto full = runHelper({"ocr", after});
        ASSERT_TRUE(helper.ask({"ocr", before})) << pair;
        EXPECT_EQ(helper.ask({"ocr", after}), full.out.substr(0, full.out.size() - 1)) << pair;
    }
    EXPECT_EQ(helper.finish(), 0);
    EXPECT_EQ(helper.stderrText(), "");
    std::filesystem::remove_all(dir);
}
