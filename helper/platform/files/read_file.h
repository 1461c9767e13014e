// Reading whole files that may name anything: a FIFO, a device or a file
// swapped for one must never make a command wait or read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace helper::files {

// The bytes of the regular file at `path`, at most `limit` of them from the
// start; nothing when it cannot be opened or is anything but a regular file
// (checked on the open descriptor, which is opened without waiting, so a
// FIFO is refused at once).
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path,
                                                         std::size_t limit = SIZE_MAX);

}  // namespace helper::files
