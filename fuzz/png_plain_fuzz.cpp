// The plain PNG reader against libpng: whatever the plain reader accepts,
// libpng's simplified reader must accept too, with the same pixels. Chunk
// checksums are made right before each run, so mutations reach past them
// into the chunk layout, the zlib stream and the row filters.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/images/codecs.h"
#include "platform/images/png_plain.h"

namespace {

std::uint32_t crcOf(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void fixChecksums(std::vector<std::uint8_t>& file) {
    for (std::size_t at = 8; file.size() >= at + 12;) {
        std::uint32_t length = helper::images::bigEndian32(&file[at]);
        if (length > file.size() - at - 12) return;
        std::uint32_t crc = crcOf(&file[at + 4], std::size_t{length} + 4);
        std::uint8_t* out = &file[at + 8 + length];
        out[0] = std::uint8_t(crc >> 24), out[1] = std::uint8_t(crc >> 16);
        out[2] = std::uint8_t(crc >> 8), out[3] = std::uint8_t(crc);
        at += 12 + std::size_t{length};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The signature is put in front when the input lacks it.
    std::vector<std::uint8_t> file;
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) file.assign(kSignature, kSignature + 8);
    file.insert(file.end(), data, data + size);
    fixChecksums(file);
    auto plain = helper::images::decodePlainPng(file);
    if (!plain) return 0;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) std::abort();
    if (image.width != static_cast<png_uint_32>(plain->width) ||
        image.height != static_cast<png_uint_32>(plain->height))
        std::abort();
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) std::abort();
    png_image_free(&image);
    if (plain->stride != std::size_t{image.width} * 4 || plain->pixels.size() != pixels.size() ||
        std::memcmp(plain->pixels.data(), pixels.data(), pixels.size()) != 0)
        std::abort();
    return 0;
}
