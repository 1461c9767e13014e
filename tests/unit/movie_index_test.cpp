// The movie boxes the frame extractor reads by itself: where frames lie,
// when they show, and the movies it must refuse rather than misread.
#include "platform/media/movie_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using helper::media::readVideoTrack;

// Writes the lowest `bytes` bytes of v, most significant first, as movie files store numbers:
// be(0x1234, 2) gives 12 34.
std::string be(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}
std::string u16(std::uint32_t v) {
    return be(v, 2);
}
std::string u32(std::uint64_t v) {
    return be(v, 4);
}
// The size field counts its own four bytes and the four of the type, so box("hvcC", "config")
// starts with 14. The type must be exactly four characters.
std::string box(const std::string& type, const std::string& body) {
    return u32(body.size() + 8) + type + body;
}
// A box whose body starts with a version byte and three flag bytes, here zero.
std::string full(const std::string& type, const std::string& body, int version = 0) {
    return box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + body);
}
// The 3 by 3 matrix row by row. The first two columns are 16.16 fixed point, where 1.0 is 0x10000,
// and the last is 2.30, where it is 0x40000000.
std::string identity() {
    return u32(0x10000) + u32(0) + u32(0) + u32(0) + u32(0x10000) + u32(0) + u32(0) + u32(0) +
           u32(0x40000000);
}
// A row count followed by the values, 32 bits each. The width of a row is not stored, so each
// caller has to give the columns its box type defines.
std::string table(const std::vector<std::vector<std::uint64_t>>& rows) {
    std::string s = u32(rows.size());
    for (const auto& row : rows)
        for (auto v : row) s += u32(v);
    return s;
}

// A movie of one video track whose tables are given; every field not
// named takes what the packer writes.
struct Movie {
    std::string format = "hvc1";
    std::vector<std::vector<std::uint64_t>> stts = {{5, 1}};
    std::vector<std::vector<std::uint64_t>> stsc = {{1, 2, 1}, {2, 1, 1}};
    std::vector<std::uint64_t> sizes = {10, 20, 30, 40, 50};
    std::vector<std::uint64_t> chunks = {100, 200, 300, 400};
    std::vector<std::uint64_t> keys = {1, 4};
    std::string ctts, elst = full("elst", table({{5000, 0, 0x10000}}));
    std::size_t fileSize = 1000;
    std::uint32_t movieTimescale = 1000, trackTimescale = 1000;

    std::string bytes() const {
        std::string entry = std::string(6, '\0') + u16(1) + std::string(16, '\0') + u16(1920) +
                            u16(1080) + std::string(50, '\0') + box("hvcC", "config");
        std::string sizeTable = u32(0) + u32(sizes.size());
        for (auto s : sizes) sizeTable += u32(s);
        std::string offsets = u32(chunks.size());
        for (auto c : chunks) offsets += u32(c);
        std::string keyTable = u32(keys.size());
        for (auto k : keys) keyTable += u32(k);
        std::string stbl = full("stsd", u32(1) + box(format, entry)) + full("stts", table(stts)) +
                           full("stss", keyTable) + full("stsc", table(stsc)) +
                           full("stsz", sizeTable) + full("stco", offsets) + ctts;
        std::string mdia =
            full("mdhd", u32(0) + u32(0) + u32(trackTimescale) + u32(5000) + u32(0)) +
            full("hdlr", u32(0) + "vide" + std::string(12, '\0')) + box("minf", box("stbl", stbl));
        std::string tkhd = full("tkhd", std::string(20, '\0') + std::string(16, '\0') + identity() +
                                            u32(1920 << 16) + u32(1080 << 16));
        std::string trak =
            box("trak", tkhd + (elst.empty() ? "" : box("edts", elst)) + box("mdia", mdia));
        std::string mvhd = full("mvhd", u32(0) + u32(0) + u32(movieTimescale) + u32(5000) +
                                            u32(0x10000) + u16(0x100) + std::string(10, '\0') +
                                            identity() + std::string(28, '\0'));
        std::string head = box("ftyp", "qt  ") + box("moov", mvhd + trak);
        std::string file =
            head + std::string(fileSize > head.size() ? fileSize - head.size() : 0, 'x');
        return file;
    }
};

// The span looks into b, which is gone when this returns, so the track must not refer to the
// file's bytes.
std::optional<helper::media::VideoTrack> read(const Movie& m) {
    std::string b = m.bytes();
    return readVideoTrack(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

}  // namespace

TEST(MovieIndex, FramesAreFoundWhereTheChunksPutThemAndShowWhenTheTablesSay) {
    Movie m;
    auto track = read(m);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->codec, helper::media::VideoCodec::Hevc);
    EXPECT_EQ(track->width, 1920);
    EXPECT_EQ(track->height, 1080);
    EXPECT_EQ(std::string(track->config.begin(), track->config.end()), "config");
    EXPECT_EQ(track->timescale, 1000u);
    EXPECT_EQ(track->matrix[0], 0x10000);
    EXPECT_EQ(track->matrix[4], 0x10000);
    EXPECT_EQ(track->matrix[8], 0x40000000);
    // Two samples in the first chunk, one in each after it.
    const std::uint64_t offsets[] = {100, 110, 200, 300, 400};
    ASSERT_EQ(track->samples.size(), 5u);
    // The second sample has no offset of its own in the file: it follows the first in chunk 1, at
    // 100 + 10 = 110.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(track->samples[i].offset, offsets[i]) << i;
        EXPECT_EQ(track->samples[i].size, m.sizes[i]) << i;
        EXPECT_EQ(track->samples[i].pts, static_cast<std::int64_t>(i)) << i;
        EXPECT_EQ(track->samples[i].key, i == 0 || i == 3) << i;
    }

    // Composition offsets move what is shown; an empty edit of 2 s (movie
    // ticks of 1/1000) and an edit starting 1 tick into the media shift it.
    m.stts = {{5, 100}};
    m.ctts = full("ctts", table({{1, 100}, {1, 300}, {3, 0}}));
    // A media time of 0xffffffff is -1 and marks the empty edit. The shift is 2000 - 1 = 1999
    // ticks, with movie and media both at 1000 ticks per second.
    m.elst = full("elst", table({{2000, 0xffffffff, 0x10000}, {5000, 1, 0x10000}}));
    track = read(m);
    ASSERT_TRUE(track);
    // Sample 1 decodes at 100 and has an offset of 300, so it shows at 400, after samples 2 and 3.
    // The list is in decoding order and therefore does not rise steadily.
    const std::int64_t pts[] = {100 + 1999, 400 + 1999, 200 + 1999, 300 + 1999, 400 + 1999};
    for (std::size_t i = 0; i < 5; ++i) {
        // The edits shift decoding times too, but the composition offsets do not touch them.
        EXPECT_EQ(track->samples[i].dts, static_cast<std::int64_t>(100 * i) + 1999) << i;
        EXPECT_EQ(track->samples[i].pts, pts[i]) << i;
        EXPECT_EQ(track->samples[i].duration, 100u) << i;
    }
}

TEST(MovieIndex, TablesThatDoNotHoldTogetherAreRefused) {
    struct Case {
        const char* what;
        void (*change)(Movie&);
    };
    const Case cases[] = {
        {"another codec", [](Movie& m) { m.format = "mp4v"; }},
        {"a sample past the end of the file", [](Movie& m) { m.chunks.back() = 990; }},
        {"fewer chunks than samples", [](Movie& m) { m.chunks.pop_back(); }},
        {"chunk runs out of order",
         [](Movie& m) {
             m.stsc = {{2, 2, 1}, {1, 1, 1}};
         }},
        {"a second sample description",
         [](Movie& m) {
             m.stsc = {{1, 2, 1}, {2, 1, 2}};
         }},
        {"times for fewer samples",
         [](Movie& m) {
             m.stts = {{4, 1}};
         }},
        {"two plain edits",
         [](Movie& m) {
             m.elst = full("elst", table({{1000, 0, 0x10000}, {1000, 2, 0x10000}}));
         }},
        {"an edit at double speed",
         [](Movie& m) {
             m.elst = full("elst", table({{5000, 0, 0x20000}}));
         }},
        {"an edit list entry cut short",
         [](Movie& m) { m.elst = full("elst", u32(1) + u32(5000) + u32(0)); }},
        // Both clocks divide somewhere, edit list or not.
        {"a movie without a clock",
         [](Movie& m) {
             m.movieTimescale = 0;
             m.elst.clear();
         }},
        {"a movie without a clock but with an edit list", [](Movie& m) { m.movieTimescale = 0; }},
        {"a track without a clock", [](Movie& m) { m.trackTimescale = 0; }},
        {"a track clock past 31 bits", [](Movie& m) { m.trackTimescale = 0x80000000u; }},
        {"a movie clock past 31 bits", [](Movie& m) { m.movieTimescale = 0xffffffffu; }},
    };
    ASSERT_TRUE(read(Movie{}));
    Movie noEdits;
    noEdits.elst.clear();
    ASSERT_TRUE(read(noEdits));
    for (const Case& c : cases) {
        Movie m;
        c.change(m);
        EXPECT_FALSE(read(m)) << c.what;
    }
    // A file cut short inside its moov box.
    std::string b = Movie{}.bytes();
    b.resize(b.find("moov") + 100);
    EXPECT_FALSE(
        readVideoTrack(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())));
    // A moov box that reaches to the end of the file and holds nothing:
    // nothing to copy, into no buffer.
    const std::string empty("\0\0\0\0moov", 8);
    EXPECT_FALSE(readVideoTrack(
        std::span(reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size())));
}
