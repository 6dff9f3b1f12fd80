// How often a watchdog condition polls and how long a change must last before its action
// runs: the rule editor keeps the delay at two poll periods or more, so that one late answer
// never fires a rule.
#pragma once

#include <cstdint>

namespace korvane {

struct TDelay {
  int32_t Value = 0;
  int32_t Unit = 0;  // 0 seconds, 1 minutes, 2 hours

  bool operator==(const TDelay&) const = default;
};

// Seconds between polls for a period code (1 = 2 s ... 11 = 1 h); 0 for "Off" and others.
int PeriodSeconds(int32_t period);
// The delay the editor proposes for a period: three periods, in the largest unit that
// writes it whole (30 s -> 90 Seconds, 1 min -> 3 Minutes); 0 Seconds for "Off".
TDelay DefaultDelay(int32_t period);
// Whether `delay` is shorter than two periods.
bool DelayTooShort(int32_t period, const TDelay& delay);

}  // namespace korvane
