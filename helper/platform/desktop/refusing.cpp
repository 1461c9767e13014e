// The backend of a Wayland compositor that offers neither a window list with
// positions nor a picture of one window: no display picture can be proven
// free of an excluded application's pixels, and the XWayland root shows the
// native windows black or not at all. So display pictures are refused with
// the cause, except the whole output of a compositor that copies outputs
// (wlroots screencopy) when no rule may leave anything out; XWayland's own
// windows are still listed and captured through X, where their pictures are
// real.
#include "platform/desktop/backend.h"
#include "platform/session/wayland.h"
#include "platform/wayland/dispatch.h"
#include "platform/wlroots/screencopy.h"
#include "platform/wlroots/sway_tree.h"
#include "platform/x11/capture.h"

namespace helper::desktop {
namespace {

std::string cause() {
    if (platform::wayland::compositorSilent())
        return "the Wayland compositor accepts connections but does not answer (stopped or hung)";
    if (auto why = platform::wholeScreenUnreadable()) return *why;
    return "the session is Wayland and its compositor offers no way to read the screen";
}

std::uint32_t displayNumber(const std::string& output) {
    return wlroots::outputNumber(wlroots::Output{output, {}, false});
}

std::variant<capture::Content, std::string> shareableContent(const Listing& listing) {
    if (listing.forDisplayPictures) {
        // The outputs a compositor copies whole, first one as the main.
        std::vector<std::string> outputs = wlroots::outputNames();
        if (outputs.empty()) return cause();
        capture::Content content;
        for (const std::string& name : outputs) content.displays.push_back({displayNumber(name)});
        content.mainDisplay = content.displays.front().id;
        return content;
    }
    x11::prefetchCaptureExtensions();
    return x11::shareableContent({listing.windows, listing.owners});
}

std::variant<capture::Picture, std::string> capture(const capture::Target& target,
                                                    const capture::Excluded& excluded) {
    if (target.kind == capture::Target::Kind::Window) return x11::capture(target, excluded);
    if (excluded)
        return std::string(
            "this compositor copies only whole outputs and lists no windows with their places, "
            "so no picture can be proven to leave the rules' applications out");
    for (const std::string& name : wlroots::outputNames())
        if (displayNumber(name) == target.id) {
            auto copied = wlroots::copyOutput(name, std::nullopt);
            if (auto* why = std::get_if<std::string>(&copied)) return *why;
            return wlroots::pictureOf(std::move(std::get<wlroots::Frame>(copied)));
        }
    return cause();
}

std::optional<double> noIdleSource() {
    return std::nullopt;
}

std::optional<std::string> screenUnreadable() {
    if (wlroots::screencopyCompositor()) return std::nullopt;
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
