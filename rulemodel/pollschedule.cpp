#include "pollschedule.h"

#include <cmath>

#include "recordtypes.h"

namespace korvane {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Step of a schedule code in milliseconds; 0 for never.
int64_t StepMs(int32_t period) {
  constexpr int64_t kSecond = 1000;
  constexpr int64_t kMinute = 60 * kSecond;
  switch (period) {
    case 1:
      return 2 * kSecond;
    case 2:
      return 5 * kSecond;
    case 3:
      return 10 * kSecond;
    case 4:
      return 30 * kSecond;
    case 5:
      return kMinute;
    case 6:
      return 2 * kMinute;
    case 7:
      return 5 * kMinute;
    case 8:
      return 10 * kMinute;
    case 9:
      return 15 * kMinute;
    case 10:
      return 30 * kMinute;
    case 11:
      return 60 * kMinute;
    default:
      return 0;
  }
}

}  // namespace

double NextPollTime(double now, int32_t period) {
  const int64_t step = StepMs(period);
  if (step == 0 || !std::isfinite(now)) {
    return kNeverDateTime;
  }
  // Whole milliseconds first: a date-time double is exact only to some microseconds.
  const auto nowMs = static_cast<int64_t>(std::llround(now * static_cast<double>(kMsPerDay)));
  const int64_t later = nowMs + step;
  const int64_t cut = later - (((later % step) + step) % step);
  return static_cast<double>(cut) / static_cast<double>(kMsPerDay);
}

}  // namespace korvane
