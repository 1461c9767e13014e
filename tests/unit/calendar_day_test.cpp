// Reading the requested day and turning it into a local range of instants.
#include <gtest/gtest.h>

#include <cstdlib>

#include "calendar/day_range.h"

using helper::cal::CivilDay;
using helper::cal::dayRange;
using helper::cal::parseDay;

TEST(CalendarDay, ReadsOnlyTheStrictDayForm) {
    auto day = parseDay("2024-06-01");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->year, 2024);
    EXPECT_EQ(day->month, 6u);
    EXPECT_EQ(day->day, 1u);
    ASSERT_TRUE(parseDay("2024-02-29"));  // leap day
    ASSERT_TRUE(parseDay("0001-01-01"));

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
        ASSERT_TRUE(range) << c.zone;
        EXPECT_EQ(range->start, c.start) << c.zone;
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
    std::string old = saved ? saved : "";
    setenv("TZ", "America/Santiago", 1);
    EXPECT_EQ(helper::cal::userTimeZone(), "America/Santiago");
    setenv("TZ", "Asia/Seoul", 1);
    EXPECT_EQ(helper::cal::userTimeZone(), "Asia/Seoul");
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
}
