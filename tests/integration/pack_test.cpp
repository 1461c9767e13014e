// pack, run through the real binary, with the segment checked by ffprobe
// and decoded by the ffmpeg tool.
#include <sys/stat.h>

#include "pack_fixtures.h"

using namespace segment_fixtures;
using testing_support::runHelper;
using testing_support::runProgram;

namespace {

nlohmann::json packReply(const std::string& out, const std::vector<std::string>& images) {
    std::vector<std::string> args = {"pack", out};
    args.insert(args.end(), images.begin(), images.end());
    auto r = runHelper(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no library logging, in any case
    return nlohmann::json::parse(r.out);
}

// Grey 0.08 of 255, decoded back through the stream's own tags.
constexpr int kGrey = 20;

}  // namespace

TEST(Pack, WritesOneFramePerPathAtItsOwnSecond) {
    TempDir dir;
    auto screens = makeScreens(dir, 4, 320, 240);
    // An unreadable path in the middle keeps its place as a background frame.
    std::vector<std::string> images = {screens[0], screens[1], dir / "missing.jpg", screens[2],
                                       screens[3]};
    auto reply = packReply(dir / "seg.mov", images);
    EXPECT_EQ(reply, (nlohmann::json{{"frames", 5}, {"width", 320}, {"height", 240}}));
    EXPECT_EQ(dir.entries().count("seg.mov.part.mov"), 0u);

    auto info = probe(dir / "seg.mov");
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& stream = info["streams"][0];
    EXPECT_EQ(stream["time_base"], "1/1");
    EXPECT_EQ(stream["color_range"], "pc");
    EXPECT_EQ(stream["color_space"], "bt470bg");
    if (stream["codec_name"] == "hevc") {
        EXPECT_EQ(stream["codec_tag_string"], "hvc1");
    } else {
        EXPECT_EQ(stream["codec_name"], "h264");
    }
    ASSERT_EQ(info["packets"].size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(info["packets"][i]["pts"], i);
        EXPECT_EQ(info["packets"][i]["duration"], 1);
    }

    auto frames = decodeAll(dir / "seg.mov", 320, 240);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(uniform(frames[2], kGrey, 2));
    for (int i : {0, 1, 3, 4}) EXPECT_FALSE(uniform(frames[i], kGrey, 30)) << i;
}

TEST(Pack, FrameSizeFollowsTheLargestImageAndSmallerOnesAreCentred) {
    TempDir dir;
    auto big = makeScreens(dir, 1, 2880, 1800, "big");
    auto small = makeScreens(dir, 1, 400, 300, "small", "color=c=white");
    auto reply = packReply(dir / "seg.mov", {big[0], small[0], dir / "missing.png"});
    EXPECT_EQ(reply, (nlohmann::json{{"frames", 3}, {"width", 1920}, {"height", 1200}}));
    auto frames = decodeAll(dir / "seg.mov", 1920, 1200);
    ASSERT_EQ(frames.size(), 3u);
    // The 400 x 300 white image is enlarged to 1600 x 1200, with grey bands
    // of 160 pixels left and right.
    auto pixel = [&](int x, int y) {
        return int(static_cast<unsigned char>(frames[1][(y * 1920 + x) * 3]));
    };
    EXPECT_NEAR(pixel(80, 600), kGrey, 2);
    EXPECT_NEAR(pixel(1840, 600), kGrey, 2);
    EXPECT_GT(pixel(960, 600), 240);
    EXPECT_GT(pixel(170, 10), 240);
    EXPECT_TRUE(uniform(frames[2], kGrey, 2));
}

TEST(Pack, AStaleTemporaryFileAndAnEarlierSegmentAreReplaced) {
    TempDir dir;
    auto screens = makeScreens(dir, 2, 160, 120);
    writeBytes(dir / "seg.mov", "earlier segment");
    writeBytes(dir / "seg.mov.part.mov", "left by a crash");
    auto reply = packReply(dir / "seg.mov", screens);
    EXPECT_EQ(reply["frames"], 2);
    EXPECT_EQ(dir.entries().count("seg.mov.part.mov"), 0u);
    EXPECT_EQ(probe(dir / "seg.mov")["packets"].size(), 2u);
}

TEST(Pack, FailuresLeaveTheEarlierSegmentAlone) {
    TempDir dir;
    auto screens = makeScreens(dir, 3, 640, 480, "s", "mandelbrot");
    const std::string earlier = "earlier segment";

    // Nothing readable: no file is touched, not even a stale temporary.
    writeBytes(dir / "seg.mov", earlier);
    writeBytes(dir / "seg.mov.part.mov", "stale");
    for (auto images : {std::vector<std::string>{}, {dir / "missing.jpg", dir.path()}}) {
        EXPECT_EQ(packReply(dir / "seg.mov", images), (nlohmann::json{{"error", "no images"}}));
        EXPECT_EQ(readBytes(dir / "seg.mov"), earlier);
        EXPECT_EQ(readBytes(dir / "seg.mov.part.mov"), "stale");
    }
    std::remove((dir / "seg.mov.part.mov").c_str());

    // A frame size no encoder takes.
    auto thin = std::make_shared<helper::Bitmap>();
    thin->width = 1, thin->height = 64, thin->stride = 4;
    thin->pixels.assign(64 * 4, 255);
    ASSERT_TRUE(helper::writeJPEG(thin, dir / "thin.jpg", 0.72));
    EXPECT_EQ(packReply(dir / "seg.mov", {dir / "thin.jpg"}), (nlohmann::json{{"error", "codec"}}));

    // The temporary file cannot be created: the writer's own error text.
    mkdir((dir / "seg.mov.part.mov").c_str(), 0755);
    auto blocked = packReply(dir / "seg.mov", screens);
    ASSERT_TRUE(blocked.contains("error"));
    EXPECT_EQ(blocked["error"], "Is a directory");
    rmdir((dir / "seg.mov.part.mov").c_str());

    // The disk fills up while frames are written (a 64 KiB file size
    // limit): FFmpeg's error text, the temporary file removed.
    auto full =
        runProgram({"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"",
                    HELPER_BINARY, "pack", dir / "seg.mov", screens[0], screens[1], screens[2]});
    EXPECT_EQ(full.err, "");
    auto fullReply = nlohmann::json::parse(full.out);
    EXPECT_EQ(fullReply, (nlohmann::json{{"error", "File too large"}}));

    EXPECT_EQ(readBytes(dir / "seg.mov"), earlier);
    EXPECT_EQ(dir.entries().count("seg.mov.part.mov"), 0u);
}

TEST(Pack, TheCodecVariableSelectsH264AndAnythingElseKeepsHevc) {
    TempDir dir;
    auto screens = makeScreens(dir, 2, 320, 240);
    for (auto [value, codec] : std::vector<std::pair<std::string, std::string>>{
             {"h264", "h264"}, {"vp9", "hevc"}, {"H264", "hevc"}, {"", "hevc"}}) {
        auto r = runProgram({"/usr/bin/env", "HELPER_SEGMENT_CODEC=" + value, HELPER_BINARY, "pack",
                             dir / "seg.mov", screens[0], screens[1]});
        EXPECT_EQ(nlohmann::json::parse(r.out)["frames"], 2) << value;
        EXPECT_EQ(r.err, "");
        auto info = probe(dir / "seg.mov");
        ASSERT_EQ(info["streams"].size(), 1u);
        EXPECT_EQ(info["streams"][0]["codec_name"], codec) << value;
        // Either way frame i sits at i seconds.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(info["packets"][i]["pts"], i) << value;
    }
}

TEST(Pack, ColoursComeOutAsTheScreenshotHeldThem) {
    // JPEG files go into the segment through their own YCbCr planes; a
    // player decoding by the segment's colour tags must see the colours of
    // the screenshot, whatever format it came in.
    TempDir dir;
    auto jpeg = makeScreens(dir, 1, 320, 240, "j", "color=c=0x3070c0");
    auto png = dir / "p.png";
    auto r = tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "color=c=0xf0c828:s=320x240", "-frames:v", "1", png});
    ASSERT_EQ(r.status, 0) << r.err;
    auto reply = packReply(dir / "seg.mov", {jpeg[0], png});
    ASSERT_EQ(reply["frames"], 2);
    auto frames = decodeAll(dir / "seg.mov", 320, 240);
    ASSERT_EQ(frames.size(), 2u);
    const int expected[2][3] = {{0x30, 0x70, 0xc0}, {0xf0, 0xc8, 0x28}};
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<unsigned char>(frames[f][(120 * 320 + 160) * 3 + c]),
                        expected[f][c], 6)
                << "frame " << f << " channel " << c;
}
