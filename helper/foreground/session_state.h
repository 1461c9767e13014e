// Whether the session's screen is locked and the display asleep: the rules
// over what the session and the display report.
#pragma once

#include <optional>

#include "platform/session/lock_state.h"
#include "platform/x11/dpms.h"

namespace helper {

// Locked only when the dictionary's screen-locked value is the boolean true
// or the integer 1; any other value or type, a missing key or no dictionary
// at all means not locked.
bool screenLocked(const std::optional<platform::SessionDictionary>& dictionary);

// The lock state of the current session.
bool screenLocked();

// Asleep when display power management is on and the level is anything but
// "on" (standby, suspend or off); awake without power management.
bool displayAsleep(const std::optional<x11::DpmsState>& dpms);

// The sleep state of the main display.
bool displayAsleep();

}  // namespace helper
