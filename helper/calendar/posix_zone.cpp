// POSIX TZ rules read the way the C library reads them.
#include "calendar/posix_zone.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace helper::cal {
namespace {

// Parses a POSIX rule into a PosixZone and writes such a zone out as iCalendar text. Reader is a
// cursor over the rule whose methods consume what they match, so they must be called in the order
// of the grammar, and a failed call may leave the cursor part way. parsePosixZone therefore stops
// at the first failure and, once the standard part has been read, falls back to a saved copy.
// zoneFileRule extracts the rule text from a compiled zone file, and vtimezone turns offsets and
// transitions into a VTIMEZONE through icalOffset and onset.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    char peek() const { return done() ? '\0' : text[at]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++at;
        return true;
    }

    // Three or more letters, or anything but '>' between angle brackets.
    std::optional<std::string> name() {
        std::size_t from = at;
        if (take('<')) {
            while (!done() && peek() != '>') ++at;
            // The length leaves out both brackets: for "<+03>" the cursor has moved 5, so 3
            // characters remain and pass.
            if (!take('>') || at - from - 2 < 3) return std::nullopt;
            return std::string(text.substr(from + 1, at - from - 2));
        }
        while (!done() && std::isalpha(static_cast<unsigned char>(peek()))) ++at;
        if (at - from < 3) return std::nullopt;
        return std::string(text.substr(from, at - from));
    }

    std::optional<int> number(int max) {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
        int value = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (text[at++] - '0');
            // Checking after each digit keeps value small, so a long run of digits is refused
            // before it can overflow.
            if (value > max) return std::nullopt;
        }
        return value;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    std::optional<int> clock(int maxHours) {
        // The sign is kept apart and applied to the whole sum, so "-3:30" gives -12600 and the
        // minutes count the same way as the hours.
        int sign = take('-') ? -1 : (take('+'), 1);
        auto hours = number(maxHours);
        if (!hours) return std::nullopt;
        int seconds = *hours * 3600;
        if (take(':')) {
            auto minutes = number(59);
            if (!minutes) return std::nullopt;
            seconds += *minutes * 60;
            if (take(':')) {
                auto secs = number(59);
                if (!secs) return std::nullopt;
                seconds += *secs;
            }
        }
        return sign * seconds;
    }

    std::optional<ZoneTransition> transition() {
        ZoneTransition t;
        if (take('M')) {
            // The declarators run left to right, and a missing "." or number leaves a nullopt for
            // the check below; week 0 is refused because it marks a fixed day.
            auto month = number(12), week = (take('.') ? number(5) : std::nullopt);
            auto weekday = (week && take('.')) ? number(6) : std::nullopt;
            if (!month || *month < 1 || !week || *week < 1 || !weekday) return std::nullopt;
            t.month = *month, t.week = *week, t.weekday = *weekday;
        } else {
            // Jn counts 1..365 and never February 29; n counts 0..365 and
            // does (read here as the same day in a common year).
            bool julian = take('J');
            auto day = number(365);
            if (!day || (julian && *day < 1)) return std::nullopt;
            // Both forms become a 1-based day of a common year: J60 and 59 each give 60, which is
            // March 1.
            int ordinal = julian ? *day : *day + 1;
            static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            int month = 0;
            while (month < 11 && ordinal > kDays[month]) ordinal -= kDays[month++];
            // Only n = 365 overshoots: ordinal 366 leaves 32 in December, which is cut to 31.
            t.month = month + 1, t.monthDay = std::min(ordinal, kDays[month]);
        }
        if (take('/')) {
            auto seconds = clock(167);
            if (!seconds) return std::nullopt;
            t.seconds = *seconds;
        }
        return t;
    }
};

// The sign comes from the whole value, so -1800 gives "-0030"; seconds are written only when
// non-zero, so 19800 gives "+0530".
std::string icalOffset(int seconds) {
    char text[16];
    int magnitude = seconds < 0 ? -seconds : seconds;
    int h = magnitude / 3600, m = magnitude / 60 % 60, s = magnitude % 60;
    if (s)
        std::snprintf(text, sizeof text, "%c%02d%02d%02d", seconds < 0 ? '-' : '+', h, m, s);
    else
        std::snprintf(text, sizeof text, "%c%02d%02d", seconds < 0 ? '-' : '+', h, m);
    return text;
}

// The transition's first occurrence in 1970 as DTSTART, and its RRULE.
std::string onset(const ZoneTransition& t) {
    using namespace std::chrono;
    static constexpr const char* kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    year_month_day date{};
    std::string rule = "RRULE:FREQ=YEARLY;BYMONTH=" + std::to_string(t.month);
    if (t.week == 0) {
        date = year{1970} / month{unsigned(t.month)} / day{unsigned(t.monthDay)};
        rule += ";BYMONTHDAY=" + std::to_string(t.monthDay);
    } else {
        weekday wd{unsigned(t.weekday)};
        // Week 5 means the last such weekday, since a month may have only four: M10.5.0/3 gives
        // 19701025T030000 and BYDAY=-1SU.
        if (t.week == 5) {
            date = year_month_day{sys_days{year{1970} / month{unsigned(t.month)} / wd[last]}};
            rule += std::string(";BYDAY=-1") + kDays[t.weekday];
        } else {
            date = year_month_day{
                sys_days{year{1970} / month{unsigned(t.month)} / wd[unsigned(t.week)]}};
            rule += ";BYDAY=" + std::to_string(t.week) + kDays[t.weekday];
        }
    }
    int seconds = std::clamp(t.seconds, 0, 86399);
    char text[64];
    std::snprintf(text, sizeof text, "DTSTART:%04d%02u%02uT%02d%02d%02d\r\n", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text + rule + "\r\n";
}

}  // namespace

std::optional<PosixZone> parsePosixZone(std::string_view rule) {
    Reader r{rule};
    PosixZone zone;
    auto standard = r.name();
    if (!standard) return std::nullopt;
    zone.standardName = *standard;
    auto offset = r.clock(24);
    if (!offset) return std::nullopt;
    zone.standardOffset = -*offset;  // the rule counts hours west of UTC
    if (r.done()) return zone;
    // Like the C library, keep the standard time when what follows it does
    // not read as a daylight-saving part.
    PosixZone standardOnly = zone;
    auto daylight = r.name();
    // standardOnly has no daylightName, which is what vtimezone tests, so returning it yields a
    // zone with one fixed offset.
    if (!daylight) return standardOnly;
    zone.daylightName = *daylight;
    zone.daylightOffset = zone.standardOffset + 3600;
    if (!r.done() && r.peek() != ',') {
        auto dst = r.clock(24);
        if (!dst) return standardOnly;
        zone.daylightOffset = -*dst;
    }
    if (r.take(',')) {
        auto start = r.transition();
        // end stays empty if the start, the comma or the end fails, so one test covers all three.
        auto end = (start && r.take(',')) ? r.transition() : std::nullopt;
        if (!end) return standardOnly;
        zone.daylightStart = *start, zone.daylightEnd = *end;
    } else {
        // The fields are positional (month, week, weekday, monthDay, seconds): the second Sunday
        // of March and the first of November, both at 02:00.
        zone.daylightStart = {3, 2, 0, 0, 7200};
        zone.daylightEnd = {11, 1, 0, 0, 7200};
    }
    // Trailing text discards the whole daylight part, even when both transitions were read.
    if (!r.done()) return standardOnly;
    return zone;
}

std::optional<std::string> zoneFileRule(std::string_view file) {
    // "TZif", a version byte ('2' and up carry the rule), and the rule on a
    // line of its own at the very end.
    if (file.size() < 44 || file.substr(0, 4) != "TZif" || file[4] < '2' || file.back() != '\n')
        return std::nullopt;
    // Starting at size - 2 steps over the final newline, so this finds the one before the rule;
    // two adjacent newlines mean an empty rule and give nothing.
    auto start = file.rfind('\n', file.size() - 2);
    if (start == std::string_view::npos || start + 2 >= file.size()) return std::nullopt;
    return std::string(file.substr(start + 1, file.size() - start - 2));
}

std::string vtimezone(const std::string& id, const PosixZone& zone) {
    std::string text = "BEGIN:VTIMEZONE\r\nTZID:" + id + "\r\n";
    std::string standard = icalOffset(zone.standardOffset);
    if (!zone.daylightName) {
        text += "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:" + standard +
                "\r\nTZOFFSETTO:" + standard + "\r\nTZNAME:" + zone.standardName +
                "\r\nEND:STANDARD\r\n";
    } else {
        std::string daylight = icalOffset(zone.daylightOffset);
        // Standard time begins where daylight time ends, so this part takes daylightEnd and goes
        // from the daylight offset to the standard one; the DAYLIGHT part mirrors it.
        text += "BEGIN:STANDARD\r\n" + onset(zone.daylightEnd) + "TZOFFSETFROM:" + daylight +
                "\r\nTZOFFSETTO:" + standard + "\r\nTZNAME:" + zone.standardName +
                "\r\nEND:STANDARD\r\n";
        text += "BEGIN:DAYLIGHT\r\n" + onset(zone.daylightStart) + "TZOFFSETFROM:" + standard +
                "\r\nTZOFFSETTO:" + daylight + "\r\nTZNAME:" + *zone.daylightName +
                "\r\nEND:DAYLIGHT\r\n";
    }
    return text + "END:VTIMEZONE\r\n";
}

}  // namespace helper::cal
