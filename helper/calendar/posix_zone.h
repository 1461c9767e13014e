// Time zones written as POSIX TZ rules ("KST-9", "UTC0",
// "CET-1CEST,M3.5.0,M10.5.0/3"), the form TZ may take and the form the last
// line of a compiled zone file carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace helper::cal {

// When a daylight-saving change happens: day and time of day in the local
// time in force before the change.
struct ZoneTransition {
    // month 1..12 with week 1..5 (5 = the last) and weekday 0..6 (0 = Sunday),
    // or, when week is 0, the fixed day `monthDay` of the month.
    int month = 0, week = 0, weekday = 0, monthDay = 0;
    int seconds = 7200;  // after local midnight; may be negative or beyond a day
};

struct PosixZone {
    std::string standardName;
    int standardOffset = 0;  // seconds east of UTC
    // With daylight saving time: its name, offset and the two changes.
    std::optional<std::string> daylightName;
    int daylightOffset = 0;
    ZoneTransition daylightStart, daylightEnd;
};

// Reads a POSIX TZ rule as the C library does; nothing when not even its
// standard part (name and offset) reads. A daylight-saving part that does
// not read is dropped; a daylight name without rules gets the C library's
// default rules (the United States' since 2007).
std::optional<PosixZone> parsePosixZone(std::string_view rule);

// The rule in the last line of a compiled zone file (version 2 and later),
// the one that holds for times after its table; nothing when the file has
// none.
std::optional<std::string> zoneFileRule(std::string_view file);

// An iCalendar VTIMEZONE with id `id` for the zone, for stores that take
// zone definitions in that form.
std::string vtimezone(const std::string& id, const PosixZone& zone);

}  // namespace helper::cal
