// The system's clocks, as the service runs. Any thread.
#pragma once

#include <functional>

#include "clock.h"

namespace korvane {

class TSystemClock : public TClock {
 public:
  using TWallSource = std::function<TWallTime()>;

  // `wall` gives the calendar time (the system's by default); the timers always run on the
  // system's monotonic clock.
  explicit TSystemClock(TWallSource wall = std::chrono::system_clock::now);

  TTimePoint Now() const override { return std::chrono::steady_clock::now(); }
  TWallTime WallNow() const override { return wall_(); }
  bool Manual() const override { return false; }
  int Watch(std::function<void()> /*moved*/) override { return 0; }
  void Unwatch(int /*handle*/) override {}

 private:
  TWallSource wall_;
};

}  // namespace korvane
