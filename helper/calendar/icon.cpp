// icon: an application's icon as a 64 x 64 PNG file.
#include "calendar/icon.h"

#include "platform/icons/app_icon.h"
#include "platform/icons/replace_file.h"

namespace helper {

std::string icon(const std::string& bundle, const std::string& path) {
    // The bundle identifier is the application's desktop entry id. The file
    // holds PNG data whatever its name says; failures leave no trace.
    if (auto png = platform::icons::appIconPng(bundle)) platform::icons::replaceFile(path, *png);
    return "";
}

}  // namespace helper
