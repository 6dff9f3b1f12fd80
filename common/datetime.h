// Date-times as the records carry them: days since 30 December 1899, the time of day as
// fraction, in local time.
#pragma once

#include <chrono>
#include <string>

namespace korvane {

using TSystemTime = std::chrono::system_clock::time_point;

// Local date-time of `time`.
double ToDateTime(TSystemTime time);
// The instant of a local date-time (the inverse of ToDateTime).
TSystemTime FromDateTime(double dateTime);

// Seconds since 1970-01-01 UTC as local "2024-12-13 17:18:05".
std::string LocalTimeText(double unixSeconds);

inline constexpr double kSecondsPerDay = 86400.0;
// Days from 30 December 1899 to 1 January 1970.
inline constexpr double kUnixEpochDateTime = 25569.0;

}  // namespace korvane
