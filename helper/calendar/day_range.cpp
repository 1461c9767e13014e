// Strict day parsing and local-day ranges over ICU's time zone data.
#include "calendar/day_range.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace helper::cal {
namespace {

bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The first instant of `day` in `zone`. A wall time that the zone skips
// (a daylight-saving jump at midnight) resolves to the end of the jump,
// which is where that day really begins.
std::optional<std::int64_t> startOfDay(const CivilDay& day, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Proleptic Gregorian throughout: no Julian switch in the past.
    calendar.setGregorianChange(-8.64e15, status);
    calendar.setLenient(true);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.clear();
    calendar.set(day.year, static_cast<int32_t>(day.month) - 1, static_cast<int32_t>(day.day), 0, 0,
                 0);
    UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::int64_t>(millis / 1000.0);
}

CivilDay nextDay(const CivilDay& day) {
    using namespace std::chrono;
    year_month_day ymd{year{day.year}, month{day.month}, std::chrono::day{day.day}};
    year_month_day next{sys_days{ymd} + days{1}};
    return {static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
            static_cast<unsigned>(next.day())};
}

}  // namespace

std::optional<CivilDay> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int year = 0, month = 0, day = 0;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day))
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    if (year < 1 || !ymd.ok()) return std::nullopt;
    return CivilDay{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

std::optional<DayRange> dayRange(const CivilDay& day, const std::string& zoneId) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    // ICU hands back "Etc/Unknown" (plain UTC) for names it does not know.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    auto start = startOfDay(day, *zone);
    auto end = startOfDay(nextDay(day), *zone);
    if (!start || !end || *end <= *start) return std::nullopt;
    return DayRange{*start, *end};
}

std::string userTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    if (out.empty() || out == "Etc/Unknown") return "UTC";
    return out;
}

}  // namespace helper::cal
