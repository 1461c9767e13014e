// The backend of a Wayland compositor that offers neither a window list with
// positions nor a picture of one window: no display picture can be proven
// free of an excluded application's pixels, and the XWayland root (the only
// picture within reach) shows the native windows black or not at all. So
// display pictures are refused with the cause; XWayland's own windows are
// still listed and captured through X, where their pictures are real.
#include "platform/desktop/backend.h"
#include "platform/session/wayland.h"
#include "platform/x11/capture.h"

namespace helper::desktop {
namespace {

std::string cause() {
    if (auto why = platform::wholeScreenUnreadable()) return *why;
    return "the session is Wayland and its compositor offers no way to read the screen";
}

std::variant<capture::Content, std::string> shareableContent(const Listing& listing) {
    if (listing.forDisplayPictures) return cause();
    x11::prefetchCaptureExtensions();
    return x11::shareableContent({listing.windows, listing.owners});
}

std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded) {
    if (target.kind == capture::Target::Kind::Display) return cause();
    return x11::capture(target, excluded);
}

std::optional<double> noIdleSource() {
    return std::nullopt;
}

std::optional<std::string> screenUnreadable() {
    return cause();
}

const Backend kBackend{
    .name = "refusing",
    .shareableContent = shareableContent,
    .capture = capture,
    .visitOnScreenWindows = platform::visitOnScreenWindows,
    .frontmostApplication = platform::frontmostApplication,
    .idleSeconds = noIdleSource,
    .screenUnreadable = screenUnreadable,
    .wholeDesktop = false,
};

}  // namespace

const Backend& refusingBackend() {
    return kBackend;
}

}  // namespace helper::desktop
