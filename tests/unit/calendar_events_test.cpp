// Which events belong to a day, and the reply that lists them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calendar/events.h"

using helper::cal::belongsToDay;
using helper::cal::CalendarEvent;
using helper::cal::DayRange;
using helper::cal::eventsReply;

namespace {

// Checks which events belongsToDay counts in a day and how eventsReply writes those as JSON. The
// tests share kDay, which is 2 January 1970 in UTC, from 86400 up to but not including 172800, and
// build their events with at(), which leaves the other fields at their defaults.
const DayRange kDay{86400, 2 * 86400};

CalendarEvent at(double start, double end) {
    CalendarEvent e;
    e.start = start;
    e.end = end;
    return e;
}

}  // namespace

TEST(CalendarEvents, AnEventBelongsToTheDayItOverlaps) {
    struct Case {
        double start, end;
        bool belongs;
        const char* what;
    };
    // Ends are exclusive, so an event from 0 to 86400 only touches the day and stays out. One
    // without length has no overlap to measure and counts by its instant: 86400 is in, 172800 is
    // not.
    const Case cases[] = {
        {86400 + 3600, 86400 + 7200, true, "inside"},
        {86400 - 3600, 86400 + 3600, true, "from the day before"},
        {2 * 86400 - 60, 2 * 86400 + 3600, true, "into the next day"},
        {0, 3 * 86400, true, "spanning the day"},
        {0, 86400, false, "all-day event of the day before (exclusive end)"},
        {2 * 86400, 3 * 86400, false, "all-day event of the next day"},
        {86400, 86400, true, "no length, at the day's start"},
        {2 * 86400, 2 * 86400, false, "no length, at the next day's start"},
        {86400 + 0.5, 86400 + 0.75, true, "fractions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(belongsToDay(at(c.start, c.end), kDay), c.belongs) << c.what;
}

TEST(CalendarEvents, ReplyListsTheDaysEventsInStoreOrder) {
    CalendarEvent late = at(86400 + 7200, 86400 + 9000.5);
    late.title = "Review a/b \"1\"";
    late.calendar = "Work";
    CalendarEvent yesterday = at(0, 86400);
    yesterday.title = "Holiday";
    yesterday.allDay = true;
    CalendarEvent untitled = at(86400, 2 * 86400);
    untitled.allDay = true;

    // Whole seconds print without a fraction, 86400 + 7200 as 93600, while 95400.5 keeps its half.
    // Slashes are escaped, and late stays ahead of untitled although it starts later.
    EXPECT_EQ(
        eventsReply({late, yesterday, untitled}, kDay),
        R"([{"title":"Review a\/b \"1\"","start":93600,"end":95400.5,"cal":"Work","allday":false},)"
        R"({"title":"","start":86400,"end":172800,"cal":"","allday":true}])");
    EXPECT_EQ(eventsReply({}, kDay), "[]");
    EXPECT_EQ(eventsReply({yesterday}, kDay), "[]");
}
