// The X11 backend: an X server whose root window is the whole screen. Its
// functions are the X11 capture, window list and idle count themselves.
#include "platform/desktop/backend.h"
#include "platform/status.h"
#include "platform/x11/capture.h"
#include "platform/x11/idle.h"

namespace helper::desktop {
namespace {

std::variant<capture::Content, std::string> shareableContent(const Listing& listing) {
    x11::prefetchCaptureExtensions();
    return x11::shareableContent({listing.windows, listing.owners});
}

std::optional<std::string> screenUnreadable() {
    if (platform::screenCaptureAllowed()) return std::nullopt;
    return "the X display cannot be opened or its root window does not answer";
}

const Backend kBackend{
    .name = "x11",
    .shareableContent = shareableContent,
    .capture = x11::capture,
    .visitOnScreenWindows = platform::visitOnScreenWindows,
    .frontmostApplication = platform::frontmostApplication,
    .idleSeconds = x11::secondsSinceInput,
    .screenUnreadable = screenUnreadable,
    .wholeDesktop = true,
};

}  // namespace

const Backend& x11Backend() {
    return kBackend;
}

}  // namespace helper::desktop
