// Small forged files through the real binary, one-shot and co-process: each
// gets the command's failure reply, and none ends the process or makes it
// allocate what the file only declares (a movie without a clock once ended
// it with SIGFPE; a PNG text chunk declared at 1.9 GB in 883 bytes made
// pack and ocr peak at that size; a 166-byte deflate TIFF declaring
// 7680x4320 made them allocate its whole picture and strip, and the first
// 300 bytes of an 8K WebP its whole picture).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sanitizer_build.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::Coprocess;
using testing_support::runHelper;
using testing_support::ScratchDir;

const std::string kFixtures = std::string(HELPER_SOURCE_DIR) + "/tests/fixtures/hostile/";

struct Case {
    const char* what;
    std::vector<std::string> request;
    // The reply expected, or a check of it.
    bool (*replyIsFailure)(const std::string& reply);
};

bool okFalse(const std::string& reply) {
    return reply == R"({"ok":false})";
}

bool empty(const std::string& reply) {
    return reply.empty();
}

// A picture whose header reads well still sizes its frame; the frames it
// cannot fill show the background. Either way the reply is pack's own.
bool packReply(const std::string& reply) {
    auto parsed = nlohmann::json::parse(reply, nullptr, false);
    return parsed.is_object() && (parsed.contains("error") || parsed.value("frames", 0) == 3);
}

std::vector<Case> cases(const ScratchDir& dir) {
    const std::string text = kFixtures + "png-text-past-end.png";
    const std::string tiff = kFixtures + "tiff-deflate-claims-8k.tif";
    const std::string cut = kFixtures + "webp-8k-cut-short.webp";
    return {
        {"a movie without a clock",
         {"unpack", kFixtures + "movie-clock-zero.mov", "0", dir / "frame.jpg"},
         okFalse},
        {"an empty moov box",
         {"unpack", kFixtures + "moov-empty.mov", "0", dir / "frame.jpg"},
         okFalse},
        {"three PNGs with a text chunk past the end", {"ocr", text, text, text}, empty},
        {"three PNGs with a text chunk past the end",
         {"pack", dir / "seg.mov", text, text, text},
         packReply},
        {"three TIFFs whose data cannot fill 8K", {"ocr", tiff, tiff, tiff}, empty},
        {"three TIFFs whose data cannot fill 8K",
         {"pack", dir / "seg.mov", tiff, tiff, tiff},
         packReply},
        {"three WebPs cut short", {"ocr", cut, cut, cut}, empty},
        {"three WebPs cut short", {"pack", dir / "seg.mov", cut, cut, cut}, packReply},
    };
}

long peakChildMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

// The sanitizer build keeps freed memory aside and shadows what it uses;
// its bound only tells a declared size from a real one.
const long kPeakMegabytes = testing_support::kSanitizerBuild ? 800 : 200;

}  // namespace

TEST(HostileFiles, OneShotRunsGiveTheFailureReplyInBoundedMemory) {
    ScratchDir dir;
    for (const Case& c : cases(dir)) {
        auto result = runHelper(c.request);
        EXPECT_EQ(result.status, 0) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        if (result.out.empty()) {
            ADD_FAILURE() << c.what << ": no reply";
            continue;
        }
        EXPECT_TRUE(c.replyIsFailure(result.out.substr(0, result.out.size() - 1)))
            << c.what << ": " << result.out;
        EXPECT_NE(access((dir / "frame.jpg").c_str(), F_OK), 0) << c.what;
    }
    EXPECT_LT(peakChildMegabytes(), kPeakMegabytes);
}

TEST(HostileFiles, ACoprocessAnswersEachAndGoesOn) {
    ScratchDir dir;
    {
        Coprocess helper;
        for (const Case& c : cases(dir)) {
            auto out = helper.ask(c.request);
            ASSERT_TRUE(out) << c.what << ": no reply (ended with " << helper.finish() << ")";
            EXPECT_TRUE(c.replyIsFailure(*out)) << c.what << ": " << *out;
        }
        EXPECT_EQ(helper.ask({"unknown-command"}), "");
        EXPECT_EQ(helper.finish(), 0);
        EXPECT_EQ(helper.stderrText(), "");
    }
    EXPECT_NE(access((dir / "frame.jpg").c_str(), F_OK), 0);
    EXPECT_LT(peakChildMegabytes(), kPeakMegabytes);
}
