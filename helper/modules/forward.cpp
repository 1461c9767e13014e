// The executable's definitions of the module commands: each opens its module
// on first use and calls the command there. A module that cannot be opened
// gives the command's plain failure reply. (Tests link the commands
// themselves instead of these.)
#include "archive/pack.h"
#include "archive/unpack.h"
#include "calendar/calendar.h"
#include "calendar/icon.h"
#include "capture/scale_image.h"
#include "frontend/json.h"
#include "modules/loader.h"
#include "modules/module_api.h"
#include "platform/images/codecs.h"
#include "text/ocr.h"

namespace helper {

std::string pack(const std::string& out, const std::vector<std::string>& images) {
    if (auto* m = modules::module<modules::Archive>("archive")) return m->pack(out, images);
    return json(Json{{"error", "writer"}});
}

std::string unpack(const std::string& mov, std::int64_t index, const std::string& out) {
    if (auto* m = modules::module<modules::Unpack>("unpack")) return m->unpack(mov, index, out);
    return json(Json{{"ok", false}});
}

std::string ocr(const std::vector<std::string>& images) {
    if (auto* m = modules::module<modules::Ocr>("ocr")) return m->ocr(images);
    return "";
}

std::string calendar(const std::string& day) {
    if (auto* m = modules::module<modules::Calendar>("calendar")) return m->calendar(day);
    return "[]";
}

std::string icon(const std::string& bundle, const std::string& path) {
    if (auto* m = modules::module<modules::Calendar>("calendar")) return m->icon(bundle, path);
    return "";
}

}  // namespace helper

namespace helper::images {

std::optional<Bitmap> decodeOther(Format format, const std::string& path, Bytes file) {
    if (auto* m = modules::module<modules::Pictures>("pictures"))
        return m->decodeOther(format, path, file);
    return std::nullopt;
}

std::optional<ImageSize> otherSize(Format format, const std::string& path, Bytes file) {
    if (auto* m = modules::module<modules::Pictures>("pictures"))
        return m->otherSize(format, path, file);
    return std::nullopt;
}

}  // namespace helper::images

namespace helper::capture {

Image scaleToFit(Bitmap source, int width, int height) {
    if (auto* m = modules::module<modules::Pictures>("pictures"))
        return m->scaleToFit(std::move(source), width, height);
    return nullptr;
}

}  // namespace helper::capture
