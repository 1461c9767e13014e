// PNG files decode to the pixels libpng's simplified reader gives them,
// whichever way they take: the 8-bit RGB and RGBA layout of screenshots is
// read without libpng, and every other file, or one with a fault in it,
// goes to libpng.
#include <libdeflate.h>
#include <png.h>

#include <gtest/gtest.h>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/images/codecs.h"
#include "platform/images/png_plain.h"

namespace {

using Pixels = std::vector<std::uint8_t>;
using File = std::vector<std::uint8_t>;

// What libpng's simplified reader makes of `file` as RGBA.
std::optional<Pixels> libpngReads(const File& file) {
    // The simplified API wants a zeroed struct with its version set before the read begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The empty cut of a file also comes through here; libpng reports it as a failure and releases
    // its own state, so nothing is left to free.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    // Files without alpha get 255 there.
    image.format = PNG_FORMAT_RGBA;
    Pixels pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, and no background colour is needed because the
    // alpha channel is kept.
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    if (!ok) return std::nullopt;
    return pixels;
}

// The size checks make the comparison with libpng's packed buffer meaningful: padded rows would
// fail here first. They are EXPECT and not ASSERT because ASSERT needs a function returning void.
std::optional<Pixels> weRead(const File& file) {
    auto bitmap = helper::images::decodePng(file);
    if (!bitmap) return std::nullopt;
    EXPECT_EQ(bitmap->stride, std::size_t(bitmap->width) * 4);
    EXPECT_EQ(bitmap->pixels.size(), bitmap->stride * std::size_t(bitmap->height));
    return bitmap->pixels;
}

// Noise over flat stretches and gradients, so that every filter has work.
Pixels source(int width, int height, int channels) {
    Pixels p(std::size_t(width) * height * channels);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < p.size(); ++i) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same noise on each call.
        seed = seed * 1103515245u + 12345u;
        const std::size_t x = i / channels % width;
        // Columns 0 to 2 of every 7 are noise and the rest a gradient that repeats in each row.
        // For example x = 10, channel 1 gives 10 * 5 + 40 = 90.
        p[i] = x % 7 < 3 ? std::uint8_t(seed >> 24) : std::uint8_t(x * 5 + i % channels * 40);
    }
    return p;
}

void appendBytes(std::vector<std::uint8_t>* out, const void* data, std::size_t size) {
    out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
}

// The defaults describe a file that is read without libpng; a test changes just the fields it is
// about.
struct Encoding {
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int filters = PNG_ALL_FILTERS;
    bool interlaced = false;
    bool gammaOne = false;  // a gAMA chunk of 1.0, which libpng corrects for
    bool text = false;
    std::size_t idatBytes = 8192;  // a small size makes many IDAT chunks
};

// `pixels` (8 bits per channel) written by libpng's writer.
File encode(int width, int height, const Pixels& pixels, const Encoding& e) {
    File file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The write callback gets `file` back through the io pointer and appends to it, so the PNG
    // grows in memory; flushing has nothing to do.
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t n) {
            appendBytes(static_cast<File*>(png_get_io_ptr(p)), data, n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, width, height, e.depth, e.colour,
                 e.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, e.filters);
    // The compression buffer is what libpng puts into one IDAT chunk, so its size sets how many
    // chunks the stream is spread over.
    png_set_compression_buffer_size(png, e.idatBytes);
    if (e.gammaOne) png_set_gAMA_fixed(png, info, PNG_FP_1);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Software");
    text.text = const_cast<char*>("a test");
    if (e.text) png_set_text(png, info, &text, 1);
    // This writes the header and the chunks ahead of the pixels, so gamma and text must have been
    // set by now.
    png_write_info(png, info);
    if (e.depth == 16) png_set_swap(png);  // rows below are little-endian 16-bit
    // Only RGB and grey are told apart; any other colour type is taken as four channels.
    const int channels = e.colour == PNG_COLOR_TYPE_RGB    ? 3
                         : e.colour == PNG_COLOR_TYPE_GRAY ? 1
                                                           : 4;
    const std::size_t row = std::size_t(width) * channels;
    std::vector<std::uint8_t> wide(row * 2);
    // Returns 7 for Adam7 and 1 otherwise. Each pass is given all the full rows, and libpng picks
    // out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = &pixels[std::size_t(y) * row];
            if (e.depth == 16) {
                // Repeating the byte scales the full 8-bit range onto 16 bits: 0x12 becomes 0x1212
                // and 255 becomes 65535.
                for (std::size_t i = 0; i < row; ++i) wide[2 * i] = wide[2 * i + 1] = in[i];
                png_write_row(png, wide.data());
            } else {
                png_write_row(png, const_cast<std::uint8_t*>(in));
            }
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// Each layout is encoded at several sizes and checked three ways: our pixels against libpng's,
// whether the direct reader took the file, and, where libpng changes nothing, libpng's pixels
// against the source.
TEST(PngRead, EveryLayoutReadsAsLibpngReadsIt) {
    struct Case {
        const char* name;
        Encoding encoding;
        bool plain;           // libpng gives the source pixels back unchanged
        bool direct = false;  // read without libpng
    };
    std::vector<Case> cases;
    // One filter at a time makes a fault in a single filter show up by itself; the last entry
    // leaves the choice to libpng.
    for (int colour : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA})
        for (int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                            PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
            Encoding e;
            e.colour = colour;
            e.filters = filters;
            cases.push_back({"8-bit, one filter", e, true, true});
        }
    Encoding e;
    // Seven bytes a chunk splits the compressed stream at arbitrary points, so the reader has to
    // join the pieces before inflating.
    e.idatBytes = 7;
    e.text = true;
    cases.push_back({"many IDAT chunks and a text chunk", e, true, true});
    e = {};
    e.interlaced = true;
    cases.push_back({"interlaced", e, true});
    e = {};
    e.depth = 16;
    cases.push_back({"16-bit", e, false});  // taken as linear light
    e = {};
    e.colour = PNG_COLOR_TYPE_GRAY;
    cases.push_back({"grey", e, false});
    e = {};
    e.gammaOne = true;
    cases.push_back({"gamma 1.0", e, false});

    for (const Case& c : cases)
        for (auto [width, height] : {std::pair{1, 1}, {2, 3}, {17, 5}, {64, 9}}) {
            const std::string what = std::string(c.name) + " colour " +
                                     std::to_string(c.encoding.colour) + " filters " +
                                     std::to_string(c.encoding.filters) + " " +
                                     std::to_string(width) + "x" + std::to_string(height);
            const int channels = c.encoding.colour == PNG_COLOR_TYPE_RGBA   ? 4
                                 : c.encoding.colour == PNG_COLOR_TYPE_GRAY ? 1
                                                                            : 3;
            const Pixels pixels = source(width, height, channels);
            const File file = encode(width, height, pixels, c.encoding);
            const auto expected = libpngReads(file);
            // Stops the test before `expected` is dereferenced below.
            ASSERT_TRUE(expected) << what;
            EXPECT_EQ(weRead(file), expected) << what;
            // decodePng gives the right pixels by either way, so only this line shows which way
            // was taken.
            EXPECT_EQ(bool(helper::images::decodePlainPng(file)), c.direct) << what;
            if (!c.plain) continue;
            // The comparison is not between two equally wrong readings.
            for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ((*expected)[4 * i + k], k < channels ? pixels[i * channels + k] : 255)
                        << what;
        }
}

// A PNG put together chunk by chunk, for the faults libpng's writer never
// makes.
struct Chunk {
    // Must be four characters, since assemble copies exactly four bytes of it.
    std::string type;
    std::vector<std::uint8_t> data;
    bool badChecksum = false;
};

File assemble(const std::vector<Chunk>& chunks) {
    File file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // PNG stores its integers with the high byte first.
    auto put32 = [&](std::uint32_t v) {
        for (int shift : {24, 16, 8, 0}) file.push_back(std::uint8_t(v >> shift));
    };
    for (const Chunk& c : chunks) {
        put32(std::uint32_t(c.data.size()));
        // The checksum covers the type and the data but not the length, so the start is taken
        // after the length is written.
        const std::size_t start = file.size();
        appendBytes(&file, c.type.data(), 4);
        appendBytes(&file, c.data.data(), c.data.size());
        // Flipping the lowest bit is enough to make the checksum wrong while the chunk's bytes
        // stay as they were.
        put32(libdeflate_crc32(0, &file[start], file.size() - start) ^ (c.badChecksum ? 1 : 0));
    }
    return file;
}

// Only the low byte of width and height is stored, so both must stay below 256. The 8 is the bit
// depth; the last three zeros are compression, filter and interlace method.
std::vector<std::uint8_t> header(int width, int height, int colour) {
    return {0, 0, 0, std::uint8_t(width), 0, 0, 0, std::uint8_t(height), 8, std::uint8_t(colour),
            0, 0, 0};
}

// Gives a zlib stream, header and adler32 included, as IDAT needs. The buffer starts at the
// worst-case bound, and the inner call runs before the outer resize cuts it to the real length.
std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& raw) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, raw.size()));
    out.resize(
        libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// Nothing here says which files should fail: the two readers must agree, either on the pixels or
// on refusing.
TEST(PngRead, FilesWithFaultsReadAsLibpngReadsThem) {
    constexpr int kWidth = 9, kHeight = 4;
    // Unfiltered rows (filter byte 0) of an RGB picture.
    std::vector<std::uint8_t> rows;
    const Pixels pixels = source(kWidth, kHeight, 3);
    for (int y = 0; y < kHeight; ++y) {
        // With its filter byte a row takes 1 + 9 * 3 = 28 bytes, which is why the cases below add
        // or remove 28.
        rows.push_back(0);
        appendBytes(&rows, &pixels[std::size_t(y) * kWidth * 3], kWidth * 3);
    }
    // Works on a copy, so each case carries one fault and `rows` stays sound.
    auto with = [&](auto change) {
        std::vector<std::uint8_t> r = rows;
        change(r);
        return r;
    };
    const auto good = deflate(rows);
    const std::vector<std::uint8_t> firstHalf(good.begin(), good.begin() + good.size() / 2),
        secondHalf(good.begin() + good.size() / 2, good.end());
    auto badCheck = good;
    badCheck.back() ^= 1;  // the stream's adler32
    auto trailing = good;
    trailing.push_back(0);
    auto smallWindow = good;
    // The low nibble 8 names deflate and the high nibble gives the window, 2^(8 + 1) = 512 bytes.
    smallWindow[0] = 0x18;  // a 256-byte window, the check bits still right: 0x1819 % 31 == 0
    smallWindow[1] = 0x19;
    const Chunk ihdr{"IHDR", header(kWidth, kHeight, 2)}, iend{"IEND", {}};
    // A keyword, the zero byte that ends it, and the text.
    const Chunk text{"tEXt", {'K', 0, 'v'}};
    auto depth7 = header(kWidth, kHeight, 2);
    // Byte 8 follows the two 4-byte sizes and holds the bit depth; 7 is not one PNG allows.
    depth7[8] = 7;
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
    };
    // The sound file must stay first, because the checks at the end use cases[0].
    const std::vector<Case> cases = {
        {"sound", {ihdr, {"IDAT", good}, iend}},
        {"filter byte 5", {ihdr, {"IDAT", deflate(with([](auto& r) { r[0] = 5; }))}, iend}},
        {"a row short",
         {ihdr, {"IDAT", deflate(with([](auto& r) { r.resize(r.size() - 28); }))}, iend}},
        {"a row too many",
         {ihdr, {"IDAT", deflate(with([](auto& r) { r.resize(r.size() + 28); }))}, iend}},
        {"bytes after the stream", {ihdr, {"IDAT", trailing}, iend}},
        {"wrong stream checksum", {ihdr, {"IDAT", badCheck}, iend}},
        {"small window", {ihdr, {"IDAT", smallWindow}, iend}},
        {"wrong IDAT checksum", {ihdr, {"IDAT", good, true}, iend}},
        {"wrong text checksum", {ihdr, {"tEXt", text.data, true}, {"IDAT", good}, iend}},
        {"wrong IEND checksum", {ihdr, {"IDAT", good}, {"IEND", {}, true}}},
        {"no IEND", {ihdr, {"IDAT", good}}},
        {"IDAT in two runs", {ihdr, {"IDAT", firstHalf}, text, {"IDAT", secondHalf}, iend}},
        {"IDAT in two chunks", {ihdr, {"IDAT", firstHalf}, {"IDAT", secondHalf}, text, iend}},
        {"no IDAT", {ihdr, iend}},
        {"an unknown chunk", {ihdr, {"ruSt", {1, 2}}, {"IDAT", good}, iend}},
        {"a palette", {ihdr, {"PLTE", {1, 2, 3}}, {"IDAT", good}, iend}},
        {"bit depth 7", {{"IHDR", depth7}, {"IDAT", good}, iend}},
    };
    for (const Case& c : cases) {
        const File file = assemble(c.chunks);
        EXPECT_EQ(weRead(file), libpngReads(file)) << c.name;
    }
    // A 256-byte window declared, and rows repeated 601 bytes apart: a
    // distance past the window, which zlib alone would refuse.
    std::vector<std::uint8_t> repeated(2 * 601, 7);
    // Each row is a filter byte and 200 * 3 colour bytes, 601 in all; the zeros are the two filter
    // bytes. The second row therefore equals the first, 601 bytes back.
    repeated[0] = repeated[601] = 0;
    auto far = deflate(repeated);
    far[0] = 0x18;
    far[1] = 0x19;
    const File farFile = assemble({{"IHDR", header(200, 2, 2)}, {"IDAT", far}, iend});
    EXPECT_EQ(weRead(farFile), libpngReads(farFile)) << "distance past a small window";
    const File sound = assemble(cases[0].chunks);
    // Without this, the comparisons above would still pass if the direct reader refused everything
    // and libpng did all the work.
    EXPECT_TRUE(helper::images::decodePlainPng(sound)) << "the sound file reads without libpng";
    // Every cut of a sound file.
    for (std::size_t size = 0; size < sound.size(); ++size) {
        // The copy ends exactly at the cut, so its size is all a reader has to go by. The full
        // length is left out, having been compared as the first case.
        const File cut(sound.begin(), sound.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(weRead(cut), libpngReads(cut)) << "cut to " << size << " bytes";
    }
}

}  // namespace
