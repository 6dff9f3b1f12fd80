/*
 * Maps a watchdog poll-period code to seconds and to a proposed delay through tables indexed by
 * the code, and checks a delay against twice the period; unknown codes count as a period of 0.
 */
#include "watchdogtiming.h"

#include <array>

namespace korvane {
namespace {

// Indexed by period code, e.g. code 3 is 10 s.
constexpr std::array kPeriodSeconds = {0, 2, 5, 10, 30, 60, 120, 300, 600, 900, 1800, 3600};
// Entry i is three times kPeriodSeconds[i], e.g. code 5 (60 s) gives 3 Minutes and code 3 (10 s)
// gives 30 Seconds.
constexpr std::array kDefaultDelays = {TDelay{0, 0},  TDelay{6, 0},  TDelay{15, 0}, TDelay{30, 0},
                                       TDelay{90, 0}, TDelay{3, 1},  TDelay{6, 1},  TDelay{15, 1},
                                       TDelay{30, 1}, TDelay{45, 1}, TDelay{90, 1}, TDelay{3, 2}};
// Seconds per TDelay unit, indexed by Unit.
constexpr std::array kUnitSeconds = {1, 60, 3600};

bool Known(int32_t period) {
  return period >= 0 && period < static_cast<int32_t>(kPeriodSeconds.size());
}

}  // namespace

int PeriodSeconds(int32_t period) {
  return Known(period) ? kPeriodSeconds[period] : 0;
}

TDelay DefaultDelay(int32_t period) {
  return Known(period) ? kDefaultDelays[period] : TDelay{};
}

// Example: period 3 (10 s) with 15 Seconds gives 15 < 20, so the delay is too short. An unknown
// unit counts as seconds, and the 64-bit products keep large values from overflowing.
bool DelayTooShort(int32_t period, const TDelay& delay) {
  const int64_t unit = delay.Unit >= 0 && delay.Unit < static_cast<int32_t>(kUnitSeconds.size())
                           ? kUnitSeconds[delay.Unit]
                           : 1;
  return int64_t{delay.Value} * unit < 2 * int64_t{PeriodSeconds(period)};
}

}  // namespace korvane
