// Calendar events as the event store hands them over, and the reply that
// lists one day's events.
#pragma once

#include <string>
#include <vector>

#include "calendar/day_range.h"

namespace helper::cal {

struct CalendarEvent {
    std::string title;     // "" when the event has none
    double start = 0;      // seconds since 1970
    double end = 0;        // seconds since 1970
    std::string calendar;  // the name of the calendar holding it, "" when none
    bool allDay = false;
};

// An event belongs to the day when it starts before the day ends and ends
// after the day starts. The store also returns all-day events of the
// previous day, whose exclusive end is exactly the day's start; they fail
// this test. An event of no length belongs to the day it sits in.
bool belongsToDay(const CalendarEvent& event, const DayRange& day);

// The JSON array of the events that belong to `day`, in the given order:
// {"title","start","end","cal","allday"} each.
std::string eventsReply(const std::vector<CalendarEvent>& events, const DayRange& day);

}  // namespace helper::cal
