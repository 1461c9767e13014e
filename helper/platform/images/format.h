// Image file formats, told apart by their first bytes rather than by the
// file name, so a screenshot saved under any name still reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace helper::images {

enum class Format { Unknown, Jpeg, Png, Gif, WebP, Tiff, Bmp, Heif };

// The format whose signature `head` (the start of a file) carries.
Format sniffFormat(std::span<const std::uint8_t> head);

// Enough leading bytes for sniffFormat to decide.
inline constexpr std::size_t kSniffBytes = 32;

}  // namespace helper::images
