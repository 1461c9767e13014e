// The calendar day a "calendar" request names, as a range of instants in a
// time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace helper::cal {

struct CivilDay {
    int year = 0;
    unsigned month = 0;  // 1..12
    unsigned day = 0;    // 1..31
};

// Seconds since 1970-01-01 00:00:00 UTC: [start, end) is one local day.
struct DayRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Reads "yyyy-MM-dd" strictly: four ASCII digits, "-", two digits, "-", two
// digits, naming a real Gregorian date from year 1 on. Nothing else is read
// as a day (no spaces, signs, other digit forms or trailing text).
std::optional<CivilDay> parseDay(std::string_view text);

// The local day in the zone `zoneId` (an IANA name, or a POSIX rule such as
// "KST-9"): from the first instant of the day to the first instant of the
// next one, so 23 or 25 hours long across a daylight-saving change. When a
// zone skips midnight the day begins at the end of the gap. Nothing when
// the zone is unknown.
std::optional<DayRange> dayRange(const CivilDay& day, const std::string& zoneId);

// The user's current time zone as the C library reads it (TZ as a zone
// name, a ":path" or a POSIX rule, else /etc/localtime): an IANA name where
// the zone has one, else its POSIX rule; "UTC" when it cannot be read.
// Looked up afresh on every call so a long-lived process follows a change.
std::string userTimeZone();

}  // namespace helper::cal
