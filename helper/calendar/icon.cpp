// icon: an application's icon as a 64 x 64 PNG file.
#include "calendar/icon.h"

#include "platform/files/new_file.h"
#include "platform/icons/app_icon.h"

namespace helper {

std::string icon(const std::string& bundle, const std::string& path) {
    // The bundle identifier is the application's desktop entry id. The file
    // holds PNG data whatever its name says; failures leave no trace.
    if (!files::usablePath(path)) return "";
    if (auto png = platform::icons::appIconPng(bundle))
        files::replaceFile(
            path, std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    return "";
}

}  // namespace helper
