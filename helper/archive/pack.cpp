// pack: screenshot files into one movie segment.
#include "archive/pack.h"

namespace helper {

std::string pack(const std::string& out, const std::vector<std::string>& images) {
    (void)out;
    (void)images;
    return "";
}

}  // namespace helper
