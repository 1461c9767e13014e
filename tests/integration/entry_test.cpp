// The executable's two modes, exercised as the desktop application uses them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "frontend/entry.h"
#include "support/process.h"

using testing_support::Coprocess;
using testing_support::runHelper;

// Runs the built helper as a child process and checks the bytes, replies and exit codes a caller
// sees. Most one-shot checks pass a command as arguments through runHelper. The co-process checks
// write JSON array lines to standard input and read back one {"out":...} line per request, either
// all at once or through a live Coprocess. Replies carry no request id, so callers pair them by
// position, and several tests hold the helper to one reply per line, in order. Two tests look at
// the binary and its peak memory instead.
TEST(Entry, NoArgumentsPrintsTheUsageTextAndExitsTwo) {
    auto r = runHelper({});
    const std::string usage =
        "usage: helper frontmost | ax | ocr <img...> | shot <mode> <wid> <base> [hide…] | pack "
        "<out.mov> <img…> | unpack <mov> <i> <out.jpg> | calendar <YYYY-MM-DD> | --helper";
    // Pins the expected literal itself, where each ellipsis counts as three bytes of UTF-8, so an
    // accidental edit to the text fails here first.
    EXPECT_EQ(usage.size(), 170u);
    EXPECT_EQ(r.out, usage + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
}

TEST(Entry, OneShotAnswersOnceAndExitsZero) {
    auto unknown = runHelper({"nosuchcommand", "x"});
    // An unknown command is not an error: it gives the empty reply, which one-shot mode prints as
    // a bare newline.
    EXPECT_EQ(unknown.out, "\n");
    EXPECT_EQ(unknown.status, 0);

    auto perm = runHelper({"perm"});
    EXPECT_EQ(perm.status, 0);
    auto reply = nlohmann::json::parse(perm.out);
    for (const char* key : {"screen", "ax"}) EXPECT_TRUE(reply[key].is_boolean()) << key;
    for (const char* key : {"calendar", "mic", "speech"})
        EXPECT_TRUE(reply[key].is_boolean() || reply[key].is_null()) << key;
    // The two keys that must be boolean plus the three that may be null make five, so any further
    // key fails.
    EXPECT_EQ(reply.size(), 5u);
    EXPECT_EQ(perm.err, "");

    auto idle = runHelper({"idle"});
    EXPECT_EQ(idle.status, 0);
    // The number must be in floating form, such as 0.0 or 1e-05, and not a bare integer.
    EXPECT_TRUE(idle.out.find('.') != std::string::npos || idle.out.find('e') != std::string::npos)
        << idle.out;
    EXPECT_EQ(idle.out.back(), '\n');
}

TEST(Entry, MalformedCoprocessLinesGetTheEmptyReply) {
    // Ten lines: an empty one, wrong JSON types, text that does not parse, arrays holding a
    // non-string, invalid UTF-8, and a command in the wrong case. Each needs its own reply,
    // because a skipped line would shift all later replies by one.
    const std::string input =
        "\n[]\n{}\n\"perm\"\nnot json\n[\"perm\",1]\n[\"perm\",null]\n[[\"perm\"]]\n\xff\xfe\n"
        "[\"PERM\"]\n";
    auto r = runHelper({"--helper"}, input);
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "{\"out\":\"\"}\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

TEST(Entry, CoprocessAnswersEveryLineInOrderAndTheLastLineWithoutFeed) {
    // CRLF, extra process arguments ignored, a final line without LF.
    auto r = runHelper({"--helper", "ignored", "args"},
                       "[\"reqscreen\"]\r\n[\"nosuch\"]\n[\"perm\"]\n[\"idle\"]");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = r.out.find('\n', start)) != std::string::npos) {
        lines.push_back(r.out.substr(start, nl - start));
        start = nl + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // After the loop start is one past the last newline, so equality means the output ends in a
    // newline with nothing after it.
    EXPECT_EQ(start, r.out.size());
    // Replies are wrapped twice: the line is an object whose "out" is a string, and for perm that
    // string is itself JSON to be parsed again.
    auto out = [&](int i) { return nlohmann::json::parse(lines[i])["out"].get<std::string>(); };
    EXPECT_TRUE(nlohmann::json::parse(out(0))["screen"].is_boolean());
    EXPECT_EQ(lines[1], R"({"out":""})");
    EXPECT_EQ(nlohmann::json::parse(out(2)).size(), 5u);
    EXPECT_NO_THROW(std::stod(out(3)));
    // The JSON reply inside "out" arrives escaped, solidus included.
    EXPECT_EQ(lines[2].find(' '), std::string::npos);
}

TEST(Entry, ClosedInputEndsTheCoprocessSilently) {
    // No input means no lines, so nothing is printed, unlike an empty line, which does get a
    // reply.
    auto r = runHelper({"--helper"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Entry, RepliesAreWrittenAsSoonAsEachCommandIsDone) {
    Coprocess helper;
    for (int i = 0; i < 3; ++i) {
        // The next request is sent only after this reply arrives, so a helper that held its output
        // in a buffer until exit would fail here.
        auto reply = helper.ask({"reqscreen"});
        ASSERT_TRUE(reply) << "no reply to request " << i;
        EXPECT_TRUE(nlohmann::json::parse(*reply)["screen"].is_boolean());
    }
    // Three lines written at once come back as three lines in order.
    helper.sendRaw("[\"idle\"]\n[\"nosuch\"]\n[\"reqscreen\"]\n");
    // Declarators are evaluated left to right, so a, b and c take the replies in the order they
    // were sent.
    auto a = helper.out(), b = helper.out(), c = helper.out();
    ASSERT_TRUE(a && b && c);
    EXPECT_NO_THROW(std::stod(*a));
    EXPECT_EQ(*b, "");
    EXPECT_NE(c->find("screen"), std::string::npos);
    EXPECT_EQ(helper.finish(), 0);
}

TEST(Entry, CarriesItsPropertyListInAnElfSection) {
    std::string dumped = ::testing::TempDir() + "/info.plist";
    // The second file name gives objcopy somewhere else to write; without it, objcopy would
    // rewrite the helper binary in place.
    auto r =
        testing_support::runProgram({"/usr/bin/objcopy", "--dump-section", "__info_plist=" + dumped,
                                     HELPER_BINARY, ::testing::TempDir() + "/helper.stripped"});
    ASSERT_EQ(r.status, 0) << r.err;
    FILE* f = fopen(dumped.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string content;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    fclose(f);
    for (const char* expected :
         {"<key>CFBundleIdentifier</key>", "<string>local.quenlarch.helper</string>",
          "NSCalendarsFullAccessUsageDescription",
          "일정을 타임라인에 겹쳐 보여주기 위해 필요합니다.", "마이크 음성을 로컬에서 전사합니다.",
          "온디바이스 음성 인식에 사용됩니다.", "브라우저 URL을 읽습니다."})
        EXPECT_NE(content.find(expected), std::string::npos) << expected;
}

TEST(Entry, AnOverlongRequestLineCostsBoundedMemoryAndGetsTheEmptyReply) {
    Coprocess helper;
    // VmHWM is the peak resident size in kB and never falls, so one reading after both long lines
    // covers them both. A line reading 51200 kB gives 50.
    auto peakMegabytes = [&] {
        std::ifstream status("/proc/" + std::to_string(helper.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
        return -1L;
    };
    // 100 MB of one string, then 400 MB of invalid UTF-8: skipped, not kept.
    helper.sendRaw("[\"" + std::string(100u << 20, 'a') + "\"]\n");
    EXPECT_EQ(helper.out(), "");
    helper.sendRaw(std::string(400u << 20, '\xff') + "\n");
    EXPECT_EQ(helper.out(), "");
    // The bound lies well under the 400 MB line, so holding that line whole would break it.
    EXPECT_LT(peakMegabytes(), 150);
    // The next line is read as usual.
    EXPECT_EQ(helper.ask({"nosuch"}), "");
    EXPECT_EQ(helper.finish(), 0);
}
