// calendar: the events of one day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace helper {

std::string calendar(const std::string& day);

}  // namespace helper
