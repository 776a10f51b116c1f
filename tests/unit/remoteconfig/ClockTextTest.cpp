// The clock page's weekday, clock text and time display.
#include "remoteconfig/ClockText.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

using namespace remoteconfig;

TEST(ClockText, WeekdayAndClockTextOfADate)
{
    struct Case {
        ClockTime time;
        int weekday;
        const char* parameter;
    };
    const Case cases[] = {
        {{2024, 1, 15, 12, 30, 45}, 1, "\"2024/01/15,12:30:45\",1"},   // Monday
        {{2000, 2, 29, 0, 0, 0}, 2, "\"2000/02/29,00:00:00\",2"},      // leap day, Tuesday
        {{2023, 12, 31, 23, 59, 59}, 0, "\"2023/12/31,23:59:59\",0"},  // Sunday is 0
        {{2024, 3, 2, 7, 5, 9}, 6, "\"2024/03/02,07:05:09\",6"},       // Saturday is 6
        {{1970, 1, 1, 0, 0, 0}, 4, "\"1970/01/01,00:00:00\",4"},
        {{2100, 3, 1, 1, 2, 3}, 1, "\"2100/03/01,01:02:03\",1"},       // 2100 is no leap year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        EXPECT_EQ(WeekdayOf(c.time.year, c.time.month, c.time.day), c.weekday);
        EXPECT_EQ(RtcTimeParameterFor(c.time), c.parameter);
    }
    // The weekday given is written as it is.
    EXPECT_EQ(FormatRtcTimeParameter(2024, 1, 15, 12, 30, 45, 3), "\"2024/01/15,12:30:45\",3");
}

TEST(ClockText, DisplayAndLocalTime)
{
    EXPECT_EQ(ClockDisplayText({2024, 1, 15, 12, 30, 45}), "2024/01/15 12:30:45");
    EXPECT_EQ(ClockDisplayText({2024, 11, 5, 9, 3, 7}), "2024/11/05 09:03:07");
    // The system-time choice: a moment as local time (here UTC).
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(RtcTimeParameterFor(LocalClockTime(1705321845)), "\"2024/01/15,12:30:45\",1");
}
