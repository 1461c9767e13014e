// Reading the requested day and turning it into a local range of instants.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "calendar/day_range.h"
#include "calendar/posix_zone.h"

using helper::cal::CivilDay;
using helper::cal::dayRange;
using helper::cal::parseDay;

// Checks the path from a day given as text to a pair of instants: parseDay turns the text into a
// CivilDay, and dayRange turns that day and a zone into a start and an end. The zone may be a
// named one or a POSIX rule, which parsePosixZone reads, and userTimeZone picks one from TZ. Two
// tests change TZ for the whole process, so they save it first and put it back at the end.
TEST(CalendarDay, ReadsOnlyTheStrictDayForm) {
    auto day = parseDay("2024-06-01");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->year, 2024);
    EXPECT_EQ(day->month, 6u);
    EXPECT_EQ(day->day, 1u);
    ASSERT_TRUE(parseDay("2024-02-29"));  // leap day
    ASSERT_TRUE(parseDay("0001-01-01"));

    // The entries break either the form, with a missing digit, a sign or padding, or the calendar,
    // as 31 June and 29 February 2023 do. Year 0000 is refused, while 0001 above is accepted.
    for (const char* bad :
         {"", "06/01/2024", "2024-6-1", "2024-06-1", " 2024-06-01", "2024-06-01 ", "2024-06-01x",
          "+2024-06-01", "24-06-01", "20240-06-01", "2024-06-001", "2024/06/01", "2024-13-01",
          "2024-00-10", "2024-06-00", "2024-06-31", "2023-02-29", "0000-01-01",
          "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-06-01"})  // full-width digits
        EXPECT_FALSE(parseDay(bad)) << bad;
}

TEST(CalendarDay, RangeCoversTheWholeLocalDay) {
    struct Case {
        const char* zone;
        CivilDay day;
        // Seconds since the epoch in UTC. Midnight on 1 June 2024 in Berlin is 22:00 UTC the
        // evening before, so 1717200000 - 7200 = 1717192800.
        std::int64_t start;
        std::int64_t hours;
    };
    const Case cases[] = {
        {"UTC", {1970, 1, 1}, 0, 24},
        {"Europe/Berlin", {2024, 6, 1}, 1717192800, 24},
        {"Europe/Berlin", {2024, 3, 31}, 1711839600, 23},   // clocks go forward
        {"Europe/Berlin", {2024, 10, 27}, 1729980000, 25},  // clocks go back
        {"Asia/Seoul", {2024, 2, 29}, 1709132400, 24},
        // Midnight itself is skipped: the day begins at 01:00 local time.
        {"America/Santiago", {2024, 9, 8}, 1725768000, 23},
        {"Pacific/Apia", {2011, 12, 29}, 1325152800, 24},
    };
    for (const auto& c : cases) {
        auto range = dayRange(c.day, c.zone);
        // Ends the test when there is no range, since the next lines dereference it.
        ASSERT_TRUE(range) << c.zone;
        EXPECT_EQ(range->start, c.start) << c.zone;
        // A day with a clock change is not 86400 seconds long: 23 hours give 82800 and 25 give
        // 90000.
        EXPECT_EQ(range->end - range->start, c.hours * 3600) << c.zone;
    }
}

TEST(CalendarDay, NoRangeForUnknownZonesOrDaysAZoneSkipped) {
    EXPECT_FALSE(dayRange({2024, 6, 1}, "Mars/Olympus_Mons"));
    // Samoa moved across the date line: 30 December 2011 never happened there.
    EXPECT_FALSE(dayRange({2011, 12, 30}, "Pacific/Apia"));
}

TEST(CalendarDay, UserZoneFollowsTZ) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned; from
    // here on, saved is only tested for null.
    std::string old = saved ? saved : "";
    setenv("TZ", "America/Santiago", 1);
    EXPECT_EQ(helper::cal::userTimeZone(), "America/Santiago");
    setenv("TZ", "Asia/Seoul", 1);
    EXPECT_EQ(helper::cal::userTimeZone(), "Asia/Seoul");
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again rather than set to an empty string.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(CalendarZone, PosixRulesReadAsTheCLibraryReadsThem) {
    using helper::cal::parsePosixZone;
    // POSIX offsets count hours west of Greenwich, so the sign flips: -9 in the text becomes
    // +32400 seconds.
    auto kst = parsePosixZone("KST-9");
    ASSERT_TRUE(kst);
    EXPECT_EQ(kst->standardName, "KST");
    EXPECT_EQ(kst->standardOffset, 9 * 3600);
    EXPECT_FALSE(kst->daylightName);
    EXPECT_EQ(parsePosixZone("UTC0")->standardOffset, 0);
    // Angle brackets let a zone name hold digits and a sign. The offset -3:30 becomes 10800 + 1800
    // = 12600 seconds.
    EXPECT_EQ(parsePosixZone("<+0330>-3:30")->standardOffset, 3 * 3600 + 1800);
    auto us = parsePosixZone("EST5EDT");  // no rules: the C library's default ones
    ASSERT_TRUE(us && us->daylightName);
    // EDT gives no offset of its own, so it is one hour ahead of standard time: -5 + 1 = -4 hours.
    EXPECT_EQ(us->daylightOffset, -4 * 3600);
    EXPECT_EQ(us->daylightStart.month, 3);
    EXPECT_EQ(us->daylightEnd.month, 11);
    auto cet = parsePosixZone("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(cet);
    // Week 5 stands for the last such weekday of the month, even in a month that has only four.
    EXPECT_EQ(cet->daylightEnd.week, 5);
    // The /3 sets the change at 03:00 local time, 10800 seconds after midnight.
    EXPECT_EQ(cet->daylightEnd.seconds, 3 * 3600);
    // Without both a name of at least three letters and an offset in range there is no standard
    // time to fall back on, so nothing is returned.
    for (const char* bad : {"", "K-9", "KST", "Asia/Seoul", "KST-99", "-9"})
        EXPECT_FALSE(parsePosixZone(bad)) << bad;
    // A daylight-saving part that does not read leaves the standard time.
    for (const char* odd : {"KST-9,", "KST-9KDT,M3", "KST-9 garbage"}) {
        auto zone = parsePosixZone(odd);
        ASSERT_TRUE(zone) << odd;
        EXPECT_EQ(zone->standardOffset, 9 * 3600) << odd;
        EXPECT_FALSE(zone->daylightName) << odd;
    }
}

TEST(CalendarZone, RuleZonesGiveTheSameDaysAsTheNamedZones) {
    struct Case {
        const char* rule;
        const char* named;
        CivilDay day;
    };
    const Case cases[] = {
        {"KST-9", "Asia/Seoul", {2024, 2, 29}},
        {"JST-9", "Asia/Tokyo", {2024, 6, 1}},
        {"UTC0", "UTC", {2024, 6, 1}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin", {2024, 3, 31}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin", {2024, 10, 27}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin", {2024, 6, 1}},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", "Pacific/Auckland", {2024, 4, 7}},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", "Pacific/Auckland", {2024, 9, 29}},
        {"EST5EDT", "America/New_York", {2024, 3, 10}},
    };
    for (const auto& c : cases) {
        // The named zone supplies the expected instants, so the cases carry no worked-out numbers.
        // The days include clock changes in both hemispheres; in Auckland daylight time spans the
        // new year.
        auto rule = dayRange(c.day, c.rule), named = dayRange(c.day, c.named);
        ASSERT_TRUE(rule && named) << c.rule;
        EXPECT_EQ(rule->start, named->start) << c.rule << " " << c.day.month << "/" << c.day.day;
        EXPECT_EQ(rule->end, named->end) << c.rule << " " << c.day.month << "/" << c.day.day;
    }
}

TEST(CalendarZone, UserZoneReadsTZLikeTheCLibraryAndFallsBackToUtc) {
    const char* saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    char pattern[] = "/tmp/helper-zone-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string copy = dir + "/seoul";  // a zone file outside the zone directory
    {
        std::ifstream in("/usr/share/zoneinfo/Asia/Seoul", std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
    }
    const std::pair<std::string, std::string> cases[] = {
        {"KST-9", "KST-9"},
        {"UTC0", "UTC0"},
        {"Asia/Seoul", "Asia/Seoul"},
        {":Asia/Seoul", "Asia/Seoul"},
        {":/usr/share/zoneinfo/Asia/Seoul", "Asia/Seoul"},
        {"/usr/share/zoneinfo/posix/Europe/Berlin", "Europe/Berlin"},
        {":" + copy, "KST-9"},
        {"", "UTC"},
        {":/nonexistent/zone", "UTC"},
        {":KST-9", "KST-9"},
        {"not a zone!", "UTC"},
    };
    for (const auto& [tz, zone] : cases) {
        // Debian 13 moved the posix/ tree out of tzdata (into tzdata-legacy).
        std::string file = tz.starts_with(":") ? tz.substr(1) : tz;
        if (file.starts_with("/usr/share/zoneinfo/") && access(file.c_str(), R_OK) != 0) continue;
        setenv("TZ", tz.c_str(), 1);
        EXPECT_EQ(helper::cal::userTimeZone(), zone) << tz;
        EXPECT_TRUE(dayRange({2024, 6, 1}, helper::cal::userTimeZone())) << tz;
    }
    std::remove(copy.c_str());
    rmdir(dir.c_str());
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
}
