// The commands the dispatcher answers itself: reqscreen, reqax, perm, idle.
#pragma once

#include <string>

#include "platform/status.h"

namespace helper {

// What the permission reply is built from, as the system reported it.
struct PermissionState {
    bool screen = false;
    bool ax = false;
    platform::Authorization calendar = platform::kNotDetermined;
    platform::Authorization mic = platform::kNotDetermined;
    platform::Authorization speech = platform::kNotDetermined;
};

// {"screen":…,"ax":…,"calendar":…,"mic":…,"speech":…}: a status that was
// never determined is null, authorised is true, anything else is false.
std::string permissionReply(const PermissionState& state);

// Reads the statuses in their fixed order (calendar, microphone, speech,
// screen, accessibility) and builds the permission reply.
std::string perm();

// {"screen":bool} after asking for screen access.
std::string reqscreen();

// {"ax":bool} after switching accessibility on for the session: true when
// the accessibility interface may be used now.
std::string reqax();

// Seconds since the last input, as plain text in the idle notation.
std::string idle();

}  // namespace helper
