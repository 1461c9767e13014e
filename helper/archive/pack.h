// pack: screenshot files into one movie segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

std::string pack(const std::string& out, const std::vector<std::string>& images);

}  // namespace helper
