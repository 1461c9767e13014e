// unpack: one frame of a segment as a JPEG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

std::string unpack(const std::string& mov, std::int64_t index, const std::string& out);

}  // namespace helper
