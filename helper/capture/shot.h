// shot: screenshots of displays or one window, excluded applications left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

std::string shot(const std::string& mode, std::int64_t wid, const std::string& base, const std::vector<std::string>& hide);

}  // namespace helper
