// Permission, screen-request, accessibility-request and idle replies.
#include "frontend/status.h"

#include "frontend/json.h"
#include "frontend/numbers.h"
#include "platform/desktop/backend.h"

namespace helper {
namespace {

Json statusValue(platform::Authorization status) {
    if (status == platform::kNotDetermined) return nullptr;
    return status == platform::kAuthorized;
}

}  // namespace

std::string permissionReply(const PermissionState& state) {
    Json reply = Json::object();
    reply["screen"] = state.screen;
    reply["ax"] = state.ax;
    reply["calendar"] = statusValue(state.calendar);
    reply["mic"] = statusValue(state.mic);
    reply["speech"] = statusValue(state.speech);
    return json(reply);
}

std::string perm() {
    PermissionState state;
    state.calendar = platform::calendarAuthorization();
    state.mic = platform::microphoneAuthorization();
    state.speech = platform::speechAuthorization();
    state.screen = !desktop::current().screenUnreadable();
    state.ax = platform::accessibilityTrusted();
    return permissionReply(state);
}

std::string reqscreen() {
    Json reply = Json::object();
    // No desktop here asks the user: the answer is the same check.
    reply["screen"] = !desktop::current().screenUnreadable();
    return json(reply);
}

std::string reqax() {
    Json reply = Json::object();
    reply["ax"] = platform::requestAccessibility();
    return json(reply);
}

std::string idle() {
    // The window system's own count first; else the session's (logind, the
    // compositor's idle monitor), never XWayland's.
    if (auto seconds = desktop::current().idleSeconds()) return formatSeconds(*seconds);
    return formatSeconds(platform::secondsSinceLastInput());
}

}  // namespace helper
