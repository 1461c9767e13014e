// shot: screenshots of displays or one window, excluded applications left out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "capture/image.h"
#include "capture/shot_plan.h"

namespace helper {

std::string shot(const std::string& mode, std::int64_t wid, const std::string& base,
                 const std::vector<std::string>& hide);

namespace capture {

// Whether an application's windows are left out of a display picture;
// empty when the rules leave nothing out, so no owner needs to be found.
using Excluded = std::function<bool(const App&)>;

// One captured picture, ready to be written: an image of its own, or pixels
// the capture lends in place, valid for as long as `lease` is held (the
// next capture waits for it).
struct Picture {
    Image image;
    PixelView lent;
    std::shared_ptr<const void> lease;
};

// What a screenshot needs from the platform. Failures carry a readable
// description of what went wrong.
struct ShotServices {
    std::function<std::variant<Content, std::string>()> content;
    // One picture of the target at its configured size; display pictures
    // leave out the windows of every application `excluded` accepts.
    std::function<std::variant<Picture, std::string>(const Target&, const Excluded&)> capture;
    std::function<bool(const Picture&, const std::string&)> writeJPEG;
    std::function<void(const std::string&)> diagnostic;
};

// The whole capture operation: the paths of the files written, in target
// order.
std::vector<std::string> captureAndWrite(Mode mode, std::int64_t wid, const std::string& base,
                                         const std::vector<std::string>& hide,
                                         const ShotServices& services);

}  // namespace capture
}  // namespace helper
