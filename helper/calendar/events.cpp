// One day's event list as JSON.
#include "calendar/events.h"

#include "frontend/json.h"

namespace helper::cal {

// Filters events by their overlap with a half-open day and writes those that pass, in input order,
// as a JSON array.
bool belongsToDay(const CalendarEvent& event, const DayRange& day) {
    auto start = static_cast<double>(day.start);
    auto end = static_cast<double>(day.end);
    if (event.start >= end) return false;
    // The second clause admits events whose end is not after their start: when both equal
    // day.start, the first clause fails and this one passes.
    return event.end > start || (event.end <= event.start && event.start >= start);
}

std::string eventsReply(const std::vector<CalendarEvent>& events, const DayRange& day) {
    Json list = Json::array();
    for (const auto& event : events) {
        if (!belongsToDay(event, day)) continue;
        Json entry = Json::object();
        entry["title"] = event.title;
        entry["start"] = event.start;
        entry["end"] = event.end;
        entry["cal"] = event.calendar;
        entry["allday"] = event.allDay;
        list.push_back(std::move(entry));
    }
    return json(list);
}

}  // namespace helper::cal
