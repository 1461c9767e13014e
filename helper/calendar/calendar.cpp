// calendar: the events of one day.
#include "calendar/calendar.h"

#include "calendar/day_range.h"
#include "calendar/events.h"
#include "platform/eds/event_store.h"

namespace helper {

std::string calendar(const std::string& day) {
    // Access is settled before the day is looked at, as for every request.
    if (!platform::eds::registryAnswers()) return "[]";
    auto civil = cal::parseDay(day);
    if (!civil) return "[]";
    std::string zone = cal::userTimeZone();
    auto range = cal::dayRange(*civil, zone);
    if (!range) return "[]";
    auto events = platform::eds::eventsBetween(range->start, range->end, zone);
    return cal::eventsReply(events, *range);
}

}  // namespace helper
