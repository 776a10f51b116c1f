/*
 * Turns dates and times into text for the device and for the page; the device text also carries a
 * weekday, which WeekdayOf derives from the number of days since 1970-01-01.
 */
#include "remoteconfig/ClockText.h"

#include <cstdio>
#include <ctime>

namespace remoteconfig {

int WeekdayOf(int year, int month, int day)
{
    // Days from civil (proleptic Gregorian), then 1970-01-01 was a Thursday (4).
    const int y = month <= 2 ? year - 1 : year;
    // Integer division truncates toward zero, so negative years are shifted first to round down;
    // yoe then stays within 0..399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // March becomes month 0, so the leap day falls at the end of the counted year. For 2000-03-01,
    // era is 5 and doe is 0, giving days 11017 and weekday 3, a Wednesday.
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    const long long w = (days + 4) % 7;
    // Dates before 1970 can leave a negative remainder.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

std::string FormatRtcTimeParameter(int year, int month, int day, int hour, int minute, int second, int weekday)
{
    char text[96];
    std::snprintf(text, sizeof text, "\"%d/%02d/%02d,%02d:%02d:%02d\",%d", year, month, day, hour, minute, second,
                  weekday);
    return text;
}

std::string RtcTimeParameterFor(const ClockTime& t)
{
    return FormatRtcTimeParameter(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                  WeekdayOf(t.year, t.month, t.day));
}

std::string ClockDisplayText(const ClockTime& t)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

ClockTime LocalClockTime(int64_t unixSeconds)
{
    const std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&when, &tm);
    ClockTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

} // namespace remoteconfig
