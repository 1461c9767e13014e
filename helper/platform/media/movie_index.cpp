#include "platform/media/movie_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace helper::media {
namespace {

// Bounds that no segment comes near; a forged table must not make us
// allocate or loop without end.
constexpr std::uint64_t kMaxMoovBytes = 64u << 20;
constexpr std::uint32_t kMaxSamples = 1u << 20;
constexpr int kMaxTopLevelBoxes = 4096;

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

using Bytes = std::span<const std::uint8_t>;

// Big-endian fields read one after another; reading past the end leaves
// `ok` false and gives zeros.
struct Cursor {
    Bytes data;
    std::size_t at = 0;
    bool ok = true;

    bool has(std::size_t n) const { return ok && n <= data.size() - at; }
    std::uint64_t read(int bytes) {
        if (!has(static_cast<std::size_t>(bytes))) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | data[at++];
        return v;
    }
    std::uint32_t u8() { return static_cast<std::uint32_t>(read(1)); }
    std::uint32_t u16() { return static_cast<std::uint32_t>(read(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
    std::uint64_t u64() { return read(8); }
    void skip(std::size_t n) {
        if (!has(n)) {
            ok = false;
            return;
        }
        at += n;
    }
};

// The boxes inside `body`, each as (type, contents); false when one of them
// overruns its parent.
template <class Visit>
bool forEachBox(Bytes body, Visit&& visit) {
    Cursor c{body};
    while (c.ok && c.at < body.size()) {
        std::size_t start = c.at;
        std::uint64_t size = c.u32();
        std::uint32_t type = c.u32();
        if (size == 1)
            size = c.u64();
        else if (size == 0)
            size = body.size() - start;
        if (!c.ok) return false;
        std::size_t header = c.at - start;
        if (size < header || size > body.size() - start) return false;
        if (!visit(type, body.subspan(c.at, static_cast<std::size_t>(size) - header))) return false;
        c.at = start + static_cast<std::size_t>(size);
    }
    return c.ok;
}

// The first child box of `type`, if any.
std::optional<Bytes> child(Bytes body, std::uint32_t type) {
    std::optional<Bytes> found;
    bool whole = forEachBox(body, [&](std::uint32_t t, Bytes b) {
        if (t == type && !found) found = b;
        return true;
    });
    if (!whole) return std::nullopt;
    return found;
}

using Matrix = std::int32_t[9];

// Ticks per second of the movie or a track. Zero would divide by zero, and
// the decoder takes the track's as an int.
bool plausibleTimescale(std::uint32_t ticks) {
    return ticks > 0 && ticks <= INT32_MAX;
}

bool readMatrix(Cursor& c, Matrix& m) {
    for (auto& v : m) v = static_cast<std::int32_t>(c.u32());
    return c.ok;
}

struct Edit {
    std::int64_t emptyTicks = 0;  // in the movie's timescale
    std::int64_t mediaTime = 0;   // in the track's timescale
};

// Empty edits, then at most one plain edit at normal speed; anything else
// asks for a timeline the reader does not build.
std::optional<Edit> readEdits(Bytes elst) {
    Cursor c{elst};
    std::uint32_t version = c.u8();
    c.skip(3);
    std::uint32_t count = c.u32();
    if (!c.ok || version > 1) return std::nullopt;
    Edit edit;
    bool plain = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t duration = version ? c.u64() : c.u32();
        std::int64_t mediaTime =
            version ? static_cast<std::int64_t>(c.u64()) : static_cast<std::int32_t>(c.u32());
        std::uint32_t rate = c.u32();
        if (!c.ok || plain) return std::nullopt;
        if (mediaTime == -1) {
            if (duration > (std::uint64_t{1} << 40)) return std::nullopt;
            edit.emptyTicks += static_cast<std::int64_t>(duration);
            if (edit.emptyTicks > (std::int64_t{1} << 40)) return std::nullopt;
            continue;
        }
        if (mediaTime < 0 || mediaTime > (std::int64_t{1} << 40) || rate != 0x10000)
            return std::nullopt;
        edit.mediaTime = mediaTime;
        plain = true;
    }
    return edit;
}

struct SampleEntry {
    VideoCodec codec;
    int width, height;
    std::vector<std::uint8_t> config;
};

std::optional<SampleEntry> readSampleEntry(Bytes stsd) {
    Cursor c{stsd};
    c.skip(4);
    if (c.u32() < 1 || !c.ok) return std::nullopt;
    // Only the first description: frames that name another are refused
    // where the chunks are read.
    std::size_t start = c.at;
    std::uint32_t size = c.u32(), format = c.u32();
    if (!c.ok || size < 8 || size > stsd.size() - start) return std::nullopt;
    Bytes entry = stsd.subspan(start + 8, size - 8);
    SampleEntry e;
    std::uint32_t configBox = 0;
    if (format == fourcc("hvc1") || format == fourcc("hev1")) {
        e.codec = VideoCodec::Hevc, configBox = fourcc("hvcC");
    } else if (format == fourcc("avc1") || format == fourcc("avc3")) {
        e.codec = VideoCodec::H264, configBox = fourcc("avcC");
    } else {
        return std::nullopt;
    }
    // Reserved and reference index (8), then the visual entry: 16 bytes
    // before the size, 50 after it, then the boxes.
    Cursor v{entry};
    v.skip(8 + 16);
    e.width = static_cast<int>(v.u16());
    e.height = static_cast<int>(v.u16());
    v.skip(50);
    if (!v.ok) return std::nullopt;
    auto config = child(entry.subspan(v.at), configBox);
    if (!config || config->empty()) return std::nullopt;
    e.config.assign(config->begin(), config->end());
    return e;
}

// One run of a table of (count, value) pairs, as stts and ctts hold.
struct Run {
    std::uint32_t count;
    std::uint32_t value;
};

std::optional<std::vector<Run>> readRuns(Bytes box) {
    Cursor c{box};
    c.skip(4);
    std::uint32_t count = c.u32();
    if (!c.ok || count > (box.size() - c.at) / 8) return std::nullopt;
    std::vector<Run> runs(count);
    for (auto& r : runs) r = {c.u32(), c.u32()};
    return runs;
}

// A run table spread over the samples in order: the value of each sample,
// or nothing when the runs cover fewer than `samples`.
std::optional<std::vector<std::uint32_t>> perSample(const std::vector<Run>& runs,
                                                    std::uint32_t samples) {
    std::vector<std::uint32_t> values;
    values.reserve(samples);
    for (const Run& r : runs)
        for (std::uint32_t i = 0; i < r.count && values.size() < samples; ++i)
            values.push_back(r.value);
    if (values.size() < samples) return std::nullopt;
    return values;
}

struct TrackBoxes {
    Bytes tkhd, mdhd, stsd, stts, stsz, stsc, chunkOffsets;
    std::optional<Bytes> ctts, stss, elst;
    bool offsets64 = false;
};

std::optional<TrackBoxes> videoTrackBoxes(Bytes trak) {
    TrackBoxes t;
    auto tkhd = child(trak, fourcc("tkhd"));
    auto mdia = child(trak, fourcc("mdia"));
    if (!tkhd || !mdia) return std::nullopt;
    auto hdlr = child(*mdia, fourcc("hdlr"));
    if (!hdlr) return std::nullopt;
    Cursor h{*hdlr};
    h.skip(8);
    if (h.u32() != fourcc("vide") || !h.ok) return std::nullopt;
    auto mdhd = child(*mdia, fourcc("mdhd"));
    auto minf = child(*mdia, fourcc("minf"));
    if (!mdhd || !minf) return std::nullopt;
    auto stbl = child(*minf, fourcc("stbl"));
    if (!stbl) return std::nullopt;
    auto stsd = child(*stbl, fourcc("stsd")), stts = child(*stbl, fourcc("stts")),
         stsz = child(*stbl, fourcc("stsz")), stsc = child(*stbl, fourcc("stsc"));
    auto stco = child(*stbl, fourcc("stco")), co64 = child(*stbl, fourcc("co64"));
    if (!stsd || !stts || !stsz || !stsc || (!stco && !co64)) return std::nullopt;
    t.tkhd = *tkhd, t.mdhd = *mdhd, t.stsd = *stsd, t.stts = *stts, t.stsz = *stsz, t.stsc = *stsc;
    t.offsets64 = !stco;
    t.chunkOffsets = stco ? *stco : *co64;
    t.ctts = child(*stbl, fourcc("ctts"));
    t.stss = child(*stbl, fourcc("stss"));
    if (auto edts = child(trak, fourcc("edts"))) t.elst = child(*edts, fourcc("elst"));
    return t;
}

// Sample positions from sizes, chunk offsets and the chunk runs; false when
// the tables disagree or a sample lies past the file.
bool placeSamples(const TrackBoxes& t, std::uint64_t fileSize, std::vector<MovieSample>& samples) {
    Cursor sz{t.stsz};
    sz.skip(4);
    std::uint32_t fixedSize = sz.u32(), count = sz.u32();
    if (!sz.ok || count == 0 || count > kMaxSamples) return false;
    if (fixedSize == 0 && count > (t.stsz.size() - sz.at) / 4) return false;
    samples.resize(count);
    for (auto& s : samples) s.size = fixedSize ? fixedSize : sz.u32();

    Cursor co{t.chunkOffsets};
    co.skip(4);
    std::uint32_t chunks = co.u32();
    std::size_t width = t.offsets64 ? 8 : 4;
    if (!co.ok || chunks > (t.chunkOffsets.size() - co.at) / width) return false;
    std::vector<std::uint64_t> chunkOffset(chunks);
    for (auto& o : chunkOffset) o = t.offsets64 ? co.u64() : co.u32();

    Cursor sc{t.stsc};
    sc.skip(4);
    std::uint32_t runs = sc.u32();
    if (!sc.ok || runs > (t.stsc.size() - sc.at) / 12) return false;
    struct ChunkRun {
        std::uint32_t first, perChunk, description;
    };
    std::vector<ChunkRun> chunkRuns(runs);
    for (auto& r : chunkRuns) r = {sc.u32(), sc.u32(), sc.u32()};

    std::uint32_t next = 0;
    for (std::uint32_t r = 0; r < runs && next < count; ++r) {
        const ChunkRun& run = chunkRuns[r];
        std::uint32_t end = r + 1 < runs ? chunkRuns[r + 1].first : chunks + 1;
        if (run.first < 1 || end < run.first || end > chunks + 1) return false;
        if (run.description != 1) return false;
        for (std::uint32_t chunk = run.first; chunk < end && next < count; ++chunk) {
            std::uint64_t at = chunkOffset[chunk - 1];
            for (std::uint32_t i = 0; i < run.perChunk && next < count; ++i) {
                MovieSample& s = samples[next++];
                if (at > fileSize || s.size > fileSize - at) return false;
                s.offset = at;
                at += s.size;
            }
        }
    }
    return next == count;
}

std::optional<VideoTrack> readTrack(Bytes trak, const Matrix& movieMatrix,
                                    std::uint32_t movieTimescale, std::uint64_t fileSize) {
    auto boxes = videoTrackBoxes(trak);
    if (!boxes) return std::nullopt;
    const TrackBoxes& t = *boxes;
    VideoTrack track;

    auto entry = readSampleEntry(t.stsd);
    if (!entry) return std::nullopt;
    track.codec = entry->codec;
    track.width = entry->width;
    track.height = entry->height;
    track.config = std::move(entry->config);

    Cursor md{t.mdhd};
    std::uint32_t mdhdVersion = md.u8();
    md.skip(3 + (mdhdVersion == 1 ? 16 : 8));
    track.timescale = md.u32();
    if (!md.ok || !plausibleTimescale(track.timescale)) return std::nullopt;

    // The track's matrix composed with the movie's, as players show it.
    Cursor th{t.tkhd};
    std::uint32_t tkhdVersion = th.u8();
    th.skip(3 + (tkhdVersion == 1 ? 32 : 20) + 16);
    Matrix own;
    if (!readMatrix(th, own)) return std::nullopt;
    const int shift[3] = {16, 16, 30};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            std::int64_t sum = 0;
            for (int e = 0; e < 3; ++e)
                sum += (std::int64_t{own[i * 3 + e]} * movieMatrix[e * 3 + j]) >> shift[e];
            track.matrix[i * 3 + j] = static_cast<std::int32_t>(sum);
        }

    if (!placeSamples(t, fileSize, track.samples)) return std::nullopt;
    const auto count = static_cast<std::uint32_t>(track.samples.size());

    auto timeRuns = readRuns(t.stts);
    if (!timeRuns) return std::nullopt;
    auto durations = perSample(*timeRuns, count);
    if (!durations) return std::nullopt;
    std::vector<std::uint32_t> offsets(count, 0);
    if (t.ctts) {
        auto runs = readRuns(*t.ctts);
        if (!runs) return std::nullopt;
        auto values = perSample(*runs, count);
        if (!values) return std::nullopt;
        offsets = std::move(*values);
    }
    Edit edit;
    if (t.elst) {
        auto e = readEdits(*t.elst);
        if (!e) return std::nullopt;
        edit = *e;
    }
    // Empty edits delay the track; the plain edit's start is its time zero.
    // In track ticks, without overflow: quotient and remainder apart.
    const auto empty = static_cast<std::uint64_t>(edit.emptyTicks);
    const std::uint64_t whole = empty / movieTimescale, part = empty % movieTimescale;
    if (whole > (std::uint64_t{1} << 50) / track.timescale) return std::nullopt;
    const auto delay = static_cast<std::int64_t>(whole * track.timescale +
                                                 part * track.timescale / movieTimescale);
    const std::int64_t shift0 = delay - edit.mediaTime;

    std::int64_t dts = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        MovieSample& s = track.samples[i];
        s.duration = (*durations)[i];
        s.dts = dts + shift0;
        // Composition offsets are signed in practice, whatever the version.
        s.pts = s.dts + static_cast<std::int32_t>(offsets[i]);
        s.key = !t.stss;
        dts += s.duration;
    }
    if (t.stss) {
        Cursor ss{*t.stss};
        ss.skip(4);
        std::uint32_t keys = ss.u32();
        if (!ss.ok || keys > (t.stss->size() - ss.at) / 4) return std::nullopt;
        for (std::uint32_t i = 0; i < keys; ++i) {
            std::uint32_t number = ss.u32();
            if (number >= 1 && number <= count) track.samples[number - 1].key = true;
        }
    }
    return track;
}

std::optional<VideoTrack> readMoov(Bytes moov, std::uint64_t fileSize) {
    auto mvhd = child(moov, fourcc("mvhd"));
    if (!mvhd) return std::nullopt;
    Cursor c{*mvhd};
    std::uint32_t version = c.u8();
    c.skip(3 + (version == 1 ? 16 : 8));
    std::uint32_t movieTimescale = c.u32();
    c.skip((version == 1 ? 8 : 4) + 4 + 2 + 10);
    Matrix movieMatrix;
    if (!readMatrix(c, movieMatrix)) return std::nullopt;
    // Edit durations are counted in it, with or without an edit list: a
    // movie without a clock (or with one no writer uses) is no segment.
    if (!plausibleTimescale(movieTimescale)) return std::nullopt;

    std::optional<VideoTrack> found;
    bool seenVideo = false;
    bool whole = forEachBox(moov, [&](std::uint32_t type, Bytes body) {
        if (type != fourcc("trak") || seenVideo) return true;
        // The first video track decides, as a player picks it.
        auto boxes = videoTrackBoxes(body);
        if (!boxes) {
            // Not a video track (or not a readable one): look further only
            // when it is not a video track at all.
            auto mdia = child(body, fourcc("mdia"));
            auto hdlr = mdia ? child(*mdia, fourcc("hdlr")) : std::nullopt;
            if (hdlr) {
                Cursor h{*hdlr};
                h.skip(8);
                if (h.u32() == fourcc("vide")) seenVideo = true;
            }
            return true;
        }
        seenVideo = true;
        found = readTrack(body, movieMatrix, movieTimescale, fileSize);
        return true;
    });
    if (!whole) return std::nullopt;
    return found;
}

}  // namespace

std::optional<VideoTrack> readVideoTrack(std::uint64_t fileSize, const ReadAt& read) {
    try {
        std::uint64_t at = 0;
        for (int boxes = 0; boxes < kMaxTopLevelBoxes && fileSize - at >= 8; ++boxes) {
            std::uint8_t head[16];
            if (!read(at, 8, head)) return std::nullopt;
            Cursor c{Bytes(head, 8)};
            std::uint64_t size = c.u32();
            std::uint32_t type = c.u32();
            std::uint64_t header = 8;
            if (size == 1) {
                if (fileSize - at < 16 || !read(at + 8, 8, head + 8)) return std::nullopt;
                Cursor large{Bytes(head + 8, 8)};
                size = large.u64();
                header = 16;
            } else if (size == 0) {
                size = fileSize - at;
            }
            if (size < header || size > fileSize - at) return std::nullopt;
            if (type == fourcc("moov")) {
                if (size - header > kMaxMoovBytes) return std::nullopt;
                std::vector<std::uint8_t> moov(static_cast<std::size_t>(size - header));
                if (!read(at + header, moov.size(), moov.data())) return std::nullopt;
                return readMoov(moov, fileSize);
            }
            at += size;
        }
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<VideoTrack> readVideoTrack(std::span<const std::uint8_t> file) {
    return readVideoTrack(file.size(),
                          [file](std::uint64_t offset, std::size_t size, std::uint8_t* out) {
                              if (offset > file.size() || size > file.size() - offset) return false;
                              if (size == 0) return true;  // `out` may be null then
                              std::memcpy(out, file.data() + offset, size);
                              return true;
                          });
}

}  // namespace helper::media
