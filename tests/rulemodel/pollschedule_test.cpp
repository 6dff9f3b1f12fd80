/*
 * Checks NextPollTime, which takes a time counted in days (the time of day is the fraction) and a
 * period code. It returns the next time strictly after that time which falls on a whole multiple
 * of the code's step, and this carries past midnight. For example, period 2 at 10:00:05 gives
 * 10:00:10. Codes such as 0, -1, 12 and 1000 give kNeverDateTime.
 */
#include "pollschedule.h"

#include <gtest/gtest.h>

#include "recordtypes.h"

namespace korvane {
namespace {

constexpr double kDay = 45000.0;  // any day will do: steps divide a day

// For example, At(0, 10, 0, 2.0) is kDay + 36002 / 86400.
double At(int day, int hour, int minute, double second) {
  return kDay + day + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

TEST(PollSchedule, NextPollFallsOnWholeMultiplesOfThePeriod) {
  struct Case {
    int32_t period;
    double now;
    double next;
  } const cases[] = {
      {1, At(0, 10, 0, 0.0), At(0, 10, 0, 2.0)},    {1, At(0, 10, 0, 1.5), At(0, 10, 0, 2.0)},
      {1, At(0, 10, 0, 59.9), At(0, 10, 1, 0.0)},   {2, At(0, 10, 0, 3.0), At(0, 10, 0, 5.0)},
      {2, At(0, 10, 0, 5.0), At(0, 10, 0, 10.0)},   {2, At(0, 23, 59, 58.0), At(1, 0, 0, 0.0)},
      {3, At(0, 10, 0, 7.25), At(0, 10, 0, 10.0)},  {4, At(0, 10, 0, 29.999), At(0, 10, 0, 30.0)},
      {5, At(0, 10, 0, 30.0), At(0, 10, 1, 0.0)},   {6, At(0, 10, 3, 30.0), At(0, 10, 4, 0.0)},
      {7, At(0, 10, 4, 59.0), At(0, 10, 5, 0.0)},   {8, At(0, 10, 0, 0.0), At(0, 10, 10, 0.0)},
      {9, At(0, 10, 44, 10.0), At(0, 10, 45, 0.0)}, {10, At(0, 10, 31, 0.0), At(0, 11, 0, 0.0)},
      {11, At(0, 10, 59, 59.0), At(0, 11, 0, 0.0)}, {11, At(0, 23, 30, 0.0), At(1, 0, 0, 0.0)},
  };
  for (const Case& c : cases) {
    // A tolerance of 1e-9 of a day, under 0.1 ms, absorbs rounding in the day fraction.
    EXPECT_NEAR(NextPollTime(c.now, c.period), c.next, 1e-9)
        << "period " << c.period << " at " << (c.now - kDay) * 86400.0 << " s";
  }
}

TEST(PollSchedule, OtherCodesNeverPoll) {
  for (int32_t period : {0, -1, 12, 1000}) {
    EXPECT_EQ(NextPollTime(At(0, 10, 0, 0.0), period), kNeverDateTime) << period;
  }
}

TEST(PollSchedule, FirstPollComesWithinOnePeriod) {
  for (double second = 0.0; second < 60.0; second += 0.7) {
    const double now = At(0, 12, 0, second);
    const double next = NextPollTime(now, 2);
    EXPECT_GT(next, now) << second;
    // Five seconds is period 2's step.
    EXPECT_LE(next - now, 5.0 / 86400.0 + 1e-9) << second;
  }
}

}  // namespace
}  // namespace korvane
