// The engine's time: the monotonic time its timers run on and the calendar time of its
// records, log lines and poll schedules. The service runs on the system's clock; tests run
// the engine on a manual clock and move it in milliseconds (virtual time).
#pragma once

#include <chrono>
#include <functional>

namespace korvane {

class TClock {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  using TWallTime = std::chrono::system_clock::time_point;

  virtual ~TClock() = default;

  virtual TTimePoint Now() const = 0;
  virtual TWallTime WallNow() const = 0;

  // True when time moves only when told to: an event loop then waits for the clock's
  // moves instead of the system's timers.
  virtual bool Manual() const = 0;
  // Calls `moved` (from the thread that moves the clock) after each move of a manual clock;
  // a handle for Unwatch. A clock whose time passes by itself never calls it.
  virtual int Watch(std::function<void()> moved) = 0;
  virtual void Unwatch(int handle) = 0;
};

}  // namespace korvane
