// ocr: text recognised in image files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

std::string ocr(const std::vector<std::string>& images);

}  // namespace helper
