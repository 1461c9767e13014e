// Keeps the focused element of every accessible application current from
// the focus events applications send, so the focus is looked up, not
// searched for. Events are taken as they arrive, on GDBus's own thread.
#pragma once

#include <optional>
#include <string>

#include "platform/atspi/live_tree.h"

namespace helper::platform::atspi {

// Subscribes to focus and window-activation events on the accessibility bus
// and asks the registry to have applications send them; watches the
// registry's list of applications too (registry_watch.h). Does nothing when
// already tracking on the current bus connection; retried on later calls
// when the bus is not there.
void trackFocus();

// The element of application `bus` that last reported gaining the focus,
// while tracking; nothing when it reported none or lost it since.
std::optional<Ref> trackedFocus(const std::string& bus);

// Records `element` as the focused element of its application, found by a
// search, so later lookups only confirm it until the next focus event.
void noteFocus(const Ref& element);

}  // namespace helper::platform::atspi
