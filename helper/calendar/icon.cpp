// icon: an application's icon as a 64 x 64 PNG file.
#include "calendar/icon.h"

namespace helper {

std::string icon(const std::string& bundle, const std::string& path) {
    (void)bundle;
    (void)path;
    return "";
}

}  // namespace helper
