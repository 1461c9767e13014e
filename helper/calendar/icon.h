// icon: an application's icon as a 64 x 64 PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

std::string icon(const std::string& bundle, const std::string& path);

}  // namespace helper
