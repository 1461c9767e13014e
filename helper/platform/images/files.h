// Whole-file reads and all-or-nothing writes for image files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace helper::images {

// The bytes of the regular file at `path`, at most `limit` of them from the
// start; nothing when it cannot be opened or is not a regular file.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path,
                                                  std::size_t limit = SIZE_MAX);

// Writes `bytes` to a hidden temporary file beside `path` and renames it over
// `path`, so readers see either the old file or the complete new one and a
// failed write leaves nothing behind. The file gets the usual 0666 & ~umask.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace helper::images
