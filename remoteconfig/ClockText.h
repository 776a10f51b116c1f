// The clock page's texts without windows: the weekday of a date, the clock text sent to
// the device and the page's time display. Pure functions. Thread safe.
#pragma once

#include <cstdint>
#include <string>

namespace remoteconfig {

// A calendar date and time of day (local time).
struct ClockTime {
    int year = 2000;
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The weekday of a date of the Gregorian calendar: 0 Sunday, 1 Monday ... 6 Saturday.
int WeekdayOf(int year, int month, int day);

// The clock text "\"%d/%02d/%02d,%02d:%02d:%02d\",%d" (weekday 0 = Sunday).
std::string FormatRtcTimeParameter(int year, int month, int day, int hour, int minute, int second,
                                   int weekday);
// The same for a time, with the weekday of its date.
std::string RtcTimeParameterFor(const ClockTime& time);

// The page's display of the computer's time: "%d/%02d/%02d %02d:%02d:%02d".
std::string ClockDisplayText(const ClockTime& time);

// Local time of a moment (seconds since 1970).
ClockTime LocalClockTime(int64_t unixSeconds);

} // namespace remoteconfig
