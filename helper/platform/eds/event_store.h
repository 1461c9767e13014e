// The user's calendars in Evolution Data Server: the source registry, one
// client per enabled calendar, and the event instances of a time range.
// Registry and clients stay open for the life of the process and follow the
// registry's changes, so repeated requests skip the connection work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/events.h"

namespace helper::platform::eds {

// True when the session's calendar source registry answers (connecting to
// it, and so starting the service, on first use). Without a session bus or
// without the service there is no calendar access.
bool registryAnswers();

// Every instance in every enabled calendar that may overlap [start, end),
// recurrences expanded; calendars in the registry's order, instances in
// the store's. Events up to a day outside the range may come too: the
// caller filters by overlap. DATE values and floating times are read in the
// IANA zone `zoneId`. Calendars that cannot be opened or read in time are
// left out; no registry gives no events.
std::vector<cal::CalendarEvent> eventsBetween(std::int64_t start, std::int64_t end,
                                              const std::string& zoneId);

}  // namespace helper::platform::eds
