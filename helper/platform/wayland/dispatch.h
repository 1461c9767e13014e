// Reading a Wayland connection with a deadline. libwayland's own
// wl_display_roundtrip and wl_display_dispatch wait for ever on a compositor
// that stopped answering; these give up at the deadline instead.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <functional>

#include "platform/wait/deadline.h"

namespace helper::platform::wayland {

// A compositor that has not answered a round trip in this time is taken as
// stopped; a live one answers in milliseconds even on a loaded machine.
constexpr std::chrono::milliseconds kAnswerTimeout{1000};

// Dispatches events until `done` holds or the deadline passes; false when the
// connection broke or the time ran out (the connection is then best dropped:
// replies to what was asked may still arrive later).
bool dispatchUntil(wl_display* display, const std::function<bool()>& done, Deadline deadline);

// A round trip: every request sent so far has been handled and its events
// dispatched. False on a broken connection or at the deadline.
bool roundtrip(wl_display* display, Deadline deadline);

// True when the last round trip of this process ran out of time (the
// compositor accepted the connection but did not answer: stopped or hung)
// and none has succeeded since; what a failure's cause should say.
bool compositorSilent();

}  // namespace helper::platform::wayland
