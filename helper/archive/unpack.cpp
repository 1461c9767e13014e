// unpack: one frame of a segment as a JPEG file.
#include "archive/unpack.h"

namespace helper {

std::string unpack(const std::string& mov, std::int64_t index, const std::string& out) {
    (void)mov;
    (void)index;
    (void)out;
    return "";
}

}  // namespace helper
