// When a polling condition polls next: the schedule codes and their step.
#pragma once

#include <cstdint>

namespace korvane {

// The next poll after the date-time `now` for schedule code `period` (1 = 2 s, 2 = 5 s,
// 3 = 10 s, 4 = 30 s, 5 = 1 min, 6 = 2 min, 7 = 5 min, 8 = 10 min, 9 = 15 min, 10 = 30 min,
// 11 = 1 h; any other code: never). The result is `now` plus one step, cut down to a whole
// multiple of the step, so polls fall on :00, :05, :10 ... and the first one comes within one
// step. Every step divides a minute, an hour or a day, so cutting the whole date-time is the
// same as cutting the seconds or minutes field.
double NextPollTime(double now, int32_t period);

}  // namespace korvane
