// Plain screenshot PNGs: chunks walked and checked here, the image data
// inflated whole by libdeflate, the row filters undone row by row.
#include "platform/images/png_plain.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace helper::images {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Ancillary chunks longer than this go to libpng, whose limits on them
// (and what it does past those) are its own.
constexpr std::uint32_t kMaxSideChunk = 1 << 16;

bool named(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Chunks that leave the pixels as libpng gives them: text, time, physical
// size, a background colour (used only where alpha is dropped, and the
// output keeps it), and the sRGB colour space the 8-bit output is in
// anyway. A gamma, chromaticities, a colour profile or significant bits may
// change them.
bool leavesPixels(const std::uint8_t* type) {
    for (const char* name : {"tEXt", "zTXt", "iTXt", "tIME", "pHYs", "bKGD", "sRGB"})
        if (named(type, name)) return true;
    return false;
}

struct Chunk {
    const std::uint8_t* type;
    const std::uint8_t* data;
    std::uint32_t length;
};

// The chunk at offset `at` (at most the file's size), when it lies wholly
// inside the file and its checksum holds.
std::optional<Chunk> chunkAt(Bytes file, std::size_t at) {
    if (file.size() - at < 12) return std::nullopt;
    const std::uint32_t length = bigEndian32(&file[at]);
    if (length > 0x7fffffffu || file.size() - at - 12 < length) return std::nullopt;
    const std::uint8_t* type = &file[at + 4];
    if (libdeflate_crc32(0, type, std::size_t{length} + 4) != bigEndian32(type + 4 + length))
        return std::nullopt;
    return Chunk{type, type + 4, length};
}

// Vectors of the compiler's own (GCC and Clang alike), lowered to whatever
// the target has: 16 bytes, or 8 lanes of 16 bits for one pixel's channels.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Lanes = std::int16_t __attribute__((vector_size(16)));

Lanes absolute(Lanes x) {
    const Lanes sign = x >> 15;
    return (x ^ sign) - sign;
}

// The Paeth filter, one pixel of `Bpp` bytes at a time with its channels
// side by side and without branches: each pixel depends on the one to its
// left, and which neighbour predicts it is close to random, so a byte at a
// time with branches ran at a third of the speed.
template <std::size_t Bpp>
void unpaeth(const std::uint8_t* __restrict in, const std::uint8_t* __restrict prev,
             std::uint8_t* __restrict out, std::size_t n) {
    Lanes left{}, upLeft{};
    for (std::size_t i = 0; i < n; i += Bpp) {
        // Lanes set one by one: a loop over them was not unrolled at -O2
        // and went through memory, at half the speed.
        Lanes up{prev[i], prev[i + 1], prev[i + 2]}, value{in[i], in[i + 1], in[i + 2]};
        if constexpr (Bpp == 4) {
            up[3] = prev[i + 3];
            value[3] = in[i + 3];
        }
        const Lanes pa = absolute(up - upLeft), pb = absolute(left - upLeft),
                    pc = absolute(left + up - upLeft - upLeft);
        const Lanes takeLeft = (pa <= pb) & (pa <= pc), takeUp = pb <= pc;
        const Lanes predicted =
            (left & takeLeft) | (~takeLeft & ((up & takeUp) | (upLeft & ~takeUp)));
        left = (value + predicted) & 255;
        out[i] = std::uint8_t(left[0]);
        out[i + 1] = std::uint8_t(left[1]);
        out[i + 2] = std::uint8_t(left[2]);
        if constexpr (Bpp == 4) out[i + 3] = std::uint8_t(left[3]);
        upLeft = up;
    }
}

// One row with filter `kind` undone: `out` gets the `n` bytes of `in`
// reconstructed against the row above, `prev` (zeros above the first row),
// with `bpp` (3 or 4) bytes to a pixel. False for a filter that does not
// exist.
bool unfilter(std::uint8_t kind, const std::uint8_t* __restrict in,
              const std::uint8_t* __restrict prev, std::uint8_t* __restrict out, std::size_t n,
              std::size_t bpp) {
    switch (kind) {
        case 0:
            std::memcpy(out, in, n);
            return true;
        case 1:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = in[i];
            for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(in[i] + out[i - bpp]);
            return true;
        case 2: {
            std::size_t i = 0;
            for (; i + 16 <= n; i += 16) {
                Bytes16 a, b;
                std::memcpy(&a, in + i, 16);
                std::memcpy(&b, prev + i, 16);
                a += b;
                std::memcpy(out + i, &a, 16);
            }
            for (; i < n; ++i) out[i] = std::uint8_t(in[i] + prev[i]);
            return true;
        }
        case 3:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = std::uint8_t(in[i] + (prev[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i)
                out[i] = std::uint8_t(in[i] + ((out[i - bpp] + prev[i]) >> 1));
            return true;
        case 4:
            if (bpp == 3)
                unpaeth<3>(in, prev, out, n);
            else
                unpaeth<4>(in, prev, out, n);
            return true;
        default:
            return false;
    }
}

// A screen's pixels fill a fresh mapping of several megabytes, and here a
// 4 KiB page costs about 2.6 us to fault in (5 ms for a 1080p screen); the
// kernel's 2 MiB pages, where it has them, cut that to a quarter. A hint
// only, given before the first write, for the whole 2 MiB blocks inside.
void askForHugePages(const void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (size < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1),
                         last = (begin + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

struct Decompressor {
    libdeflate_decompressor* state = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(state); }
};

}  // namespace

std::optional<Bitmap> decodePlainPng(Bytes file) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
    const auto header = chunkAt(file, 8);
    if (!header || !named(header->type, "IHDR") || header->length != 13) return std::nullopt;
    const std::uint8_t* h = header->data;
    const std::uint32_t width = bigEndian32(h), height = bigEndian32(h + 4);
    // Bit depth 8, RGB (2) or RGBA (6), deflate, adaptive filters, not
    // interlaced.
    if (!plausibleSize(width, height) || h[8] != 8 || (h[9] != 2 && h[9] != 6) || h[10] != 0 ||
        h[11] != 0 || h[12] != 0)
        return std::nullopt;
    // The image data chunks, one run of them, and the end chunk.
    std::vector<Chunk> data;
    for (std::size_t at = 8 + 25;;) {
        const auto chunk = chunkAt(file, at);
        if (!chunk) return std::nullopt;
        at += 12 + std::size_t{chunk->length};
        if (named(chunk->type, "IDAT")) {
            // Right after the one before, or it starts a second run.
            if (!data.empty() && data.back().data + data.back().length + 12 != chunk->data)
                return std::nullopt;
            data.push_back(*chunk);
        } else if (named(chunk->type, "IEND")) {
            if (chunk->length != 0 || data.empty()) return std::nullopt;
            break;
        } else if (!leavesPixels(chunk->type) || chunk->length > kMaxSideChunk) {
            return std::nullopt;
        }
    }
    std::vector<std::uint8_t> joined;
    const std::uint8_t* stream = data[0].data;
    std::size_t streamSize = data[0].length;
    if (data.size() > 1) {
        for (const Chunk& c : data) joined.insert(joined.end(), c.data, c.data + c.length);
        stream = joined.data();
        streamSize = joined.size();
    }
    const std::size_t bpp = h[9] == 2 ? 3 : 4;
    const std::size_t rowBytes = width * bpp, rawSize = (rowBytes + 1) * height;
    // A zlib stream of deflate data. zlib refuses a distance past the
    // window the stream declares, libdeflate does not look: the window must
    // be deflate's largest, or cover all the data (writers declare a small
    // one for a small picture).
    if (streamSize < 2 || (stream[0] & 0x0f) != 8 || stream[0] >> 4 > 7 ||
        (stream[0] >> 4 < 7 && std::size_t{1} << ((stream[0] >> 4) + 8) < rawSize) ||
        !deflateCanFill(streamSize, rawSize))
        return std::nullopt;
    Bitmap bitmap;
    bitmap.width = static_cast<int>(width);
    bitmap.height = static_cast<int>(height);
    bitmap.stride = std::size_t{width} * 4;
    bitmap.format = PixelFormat::RGBA;
    const std::size_t size = bitmap.stride * height;
    // The inflated rows go at the end of the pixel buffer and are turned
    // into RGBA from the top: output row y ends before inflated row y + 1
    // starts (an RGBA row is at most one byte longer than a filtered one).
    const std::size_t total = std::max(size, rawSize);
    bitmap.pixels.reserve(total);
    askForHugePages(bitmap.pixels.data(), total);
    bitmap.pixels.resize(total);
    std::uint8_t* const pixels = bitmap.pixels.data();
    std::uint8_t* const raw = pixels + (bitmap.pixels.size() - rawSize);
    Decompressor inflater;
    if (!inflater.state) return std::nullopt;
    std::size_t used = 0, made = 0;
    if (libdeflate_zlib_decompress_ex(inflater.state, stream, streamSize, raw, rawSize, &used,
                                      &made) != LIBDEFLATE_SUCCESS ||
        used != streamSize || made != rawSize)
        return std::nullopt;
    std::vector<std::uint8_t> rows(2 * rowBytes, 0);
    std::uint8_t* above = rows.data();
    std::uint8_t* row = above + rowBytes;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = raw + y * (rowBytes + 1);
        if (!unfilter(in[0], in + 1, above, row, rowBytes, bpp)) return std::nullopt;
        std::uint8_t* out = pixels + y * bitmap.stride;
        if (bpp == 4) {
            std::memcpy(out, row, rowBytes);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                out[4 * x] = row[3 * x];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
        std::swap(above, row);
    }
    bitmap.pixels.resize(size);
    return bitmap;
}

}  // namespace helper::images
