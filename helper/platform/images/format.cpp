// Signatures of the image formats the program reads.
#include "platform/images/format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace helper::images {
namespace {

bool startsWith(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0) {
    if (head.size() < at + magic.size()) return false;
    return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// ISO base media files (HEIC, AVIF) open with a box "ftyp" whose major brand
// names the family; the compatible brands follow.
bool isHeifFamily(std::span<const std::uint8_t> head) {
    if (!startsWith(head, "ftyp", 4)) return false;
    static constexpr std::array<std::string_view, 11> brands = {
        "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis", "mif2"};
    std::size_t boxSize = (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) |
                          (std::size_t{head[2]} << 8) | std::size_t{head[3]};
    std::size_t end = std::min(head.size(), boxSize);
    // Major brand at 8, minor version at 12, compatible brands from 16.
    for (std::size_t at = 8; at + 4 <= end; at += (at == 8 ? 8 : 4)) {
        for (auto brand : brands)
            if (startsWith(head, brand, at)) return true;
    }
    return false;
}

}  // namespace

Format sniffFormat(std::span<const std::uint8_t> head) {
    using namespace std::string_view_literals;
    if (startsWith(head, "\xFF\xD8\xFF"sv)) return Format::Jpeg;
    if (startsWith(head, "\x89PNG\r\n\x1A\n"sv)) return Format::Png;
    if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv)) return Format::Gif;
    if (startsWith(head, "RIFF"sv) && startsWith(head, "WEBP"sv, 8)) return Format::WebP;
    if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) || startsWith(head, "II+\0"sv) ||
        startsWith(head, "MM\0+"sv))
        return Format::Tiff;
    if (startsWith(head, "BM"sv) && head.size() >= 26) return Format::Bmp;
    if (isHeifFamily(head)) return Format::Heif;
    return Format::Unknown;
}

}  // namespace helper::images
