#include "pollschedule.h"

#include <cmath>
#include <iterator>

#include "recordtypes.h"

namespace korvane {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Step of a schedule code in milliseconds; 0 for never.
int64_t StepMs(int32_t period) {
  constexpr int64_t kSecond = 1000;
  constexpr int64_t kMinute = 60 * kSecond;
  // Codes 1 to 11; 0 and unknown codes never poll.
  constexpr int64_t kSteps[] = {2 * kSecond,  5 * kSecond,  10 * kSecond, 30 * kSecond,
                                kMinute,      2 * kMinute,  5 * kMinute,  10 * kMinute,
                                15 * kMinute, 30 * kMinute, 60 * kMinute};
  constexpr int32_t kCodes = static_cast<int32_t>(std::size(kSteps));
  return period >= 1 && period <= kCodes ? kSteps[period - 1] : 0;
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
