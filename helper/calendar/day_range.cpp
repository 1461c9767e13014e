// Strict day parsing and local-day ranges over ICU's time zone data.
#include "calendar/day_range.h"

#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "calendar/posix_zone.h"
#include "platform/files/read_file.h"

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

// ICU's form of a daylight-saving change: day-of-week-in-month (the last
// week as -1) or a fixed day of the month, at a wall-clock time within the
// day.
struct IcuRule {
    int8_t month, day, weekday;
    int32_t millis;
};
IcuRule icuRule(const ZoneTransition& t) {
    IcuRule r{static_cast<int8_t>(t.month - 1), 0, 0, 0};
    if (t.week == 0) {
        r.day = static_cast<int8_t>(t.monthDay);
    } else {
        r.day = static_cast<int8_t>(t.week == 5 ? -1 : t.week);
        r.weekday = static_cast<int8_t>(UCAL_SUNDAY + t.weekday);
    }
    r.millis = std::clamp(t.seconds, 0, 86400) * 1000;
    return r;
}

std::unique_ptr<icu::TimeZone> ruleZone(const std::string& id, const PosixZone& zone) {
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(id);
    if (!zone.daylightName)
        return std::make_unique<icu::SimpleTimeZone>(zone.standardOffset * 1000, name);
    IcuRule start = icuRule(zone.daylightStart), end = icuRule(zone.daylightEnd);
    UErrorCode status = U_ZERO_ERROR;
    auto tz = std::make_unique<icu::SimpleTimeZone>(
        zone.standardOffset * 1000, name, start.month, start.day, start.weekday, start.millis,
        icu::SimpleTimeZone::WALL_TIME, end.month, end.day, end.weekday, end.millis,
        icu::SimpleTimeZone::WALL_TIME, (zone.daylightOffset - zone.standardOffset) * 1000, status);
    if (U_FAILURE(status)) return nullptr;
    return tz;
}

std::unique_ptr<icu::TimeZone> icuZone(const std::string& zoneId) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    // ICU hands back "Etc/Unknown" (plain UTC) for names it does not know.
    if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
    if (auto rule = parsePosixZone(zoneId)) return ruleZone(zoneId, *rule);
    return nullptr;
}

bool knownToIcu(const std::string& id) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    return zone && *zone != icu::TimeZone::getUnknown();
}

// Read as every other input is: only a regular file, opened without waiting.
std::optional<std::string> readSmallFile(const std::string& path) {
    auto bytes = files::readRegularFile(path, 1 << 20);  // compiled zone files are a few kilobytes
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::string zoneDirectory() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// The zone a compiled zone file stands for: its name when it lies in the
// zone directory (through links too) and ICU knows that name, else the rule
// it carries for the present; nothing when it cannot be read.
std::optional<std::string> zoneOfFile(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        for (std::string dir : {zoneDirectory(), std::string("/usr/share/zoneinfo")}) {
            if (char* realDir = ::realpath(dir.c_str(), nullptr)) {
                dir = realDir;
                std::free(realDir);
            }
            if (resolved.rfind(dir + "/", 0) != 0) continue;
            std::string name = resolved.substr(dir.size() + 1);
            for (const char* prefix : {"posix/", "right/"})
                if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
            if (knownToIcu(name)) return name;
        }
    }
    auto file = readSmallFile(path);
    if (!file) return std::nullopt;
    auto rule = zoneFileRule(*file);
    if (rule && parsePosixZone(*rule)) return rule;
    return std::nullopt;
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
    std::unique_ptr<icu::TimeZone> zone = icuZone(zoneId);
    if (!zone) return std::nullopt;
    auto start = startOfDay(day, *zone);
    auto end = startOfDay(nextDay(day), *zone);
    if (!start || !end || *end <= *start) return std::nullopt;
    return DayRange{*start, *end};
}

std::string userTimeZone() {
    // As the C library reads it: TZ unset means /etc/localtime; TZ empty
    // means UTC; ":X" or "X" names a compiled zone file (absolute, or within
    // the zone directory), and failing that X may be a POSIX rule. What
    // cannot be read is UTC, as it is for the C library.
    const char* tz = std::getenv("TZ");
    if (!tz) {
        if (auto zone = zoneOfFile("/etc/localtime")) return *zone;
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        if (host) host->getID(id);
        std::string out;
        id.toUTF8String(out);
        return out.empty() || out == "Etc/Unknown" ? "UTC" : out;
    }
    std::string value = tz;
    if (!value.empty() && value[0] == ':') value.erase(0, 1);
    if (value.empty()) return "UTC";
    if (value[0] == '/') return zoneOfFile(value).value_or("UTC");
    if (value.find("..") == std::string::npos) {
        std::string path = zoneDirectory() + "/" + value;
        if (::access(path.c_str(), R_OK) == 0) {
            if (knownToIcu(value)) return value;
            if (auto zone = zoneOfFile(path)) return *zone;
        }
    }
    if (parsePosixZone(value)) return value;
    return "UTC";
}

}  // namespace helper::cal
