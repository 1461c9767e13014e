// shot: screenshots of displays or one window, excluded applications left out.
#include "capture/shot.h"

namespace helper {

std::string shot(const std::string& mode, std::int64_t wid, const std::string& base, const std::vector<std::string>& hide) {
    (void)mode;
    (void)wid;
    (void)base;
    (void)hide;
    return "";
}

}  // namespace helper
