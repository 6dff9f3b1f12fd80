// A clock that stands still until a test moves it: the engine's timers, poll periods and
// confirmation delays then run in virtual time. Any thread may read or move it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "clock.h"

namespace korvane {

class TManualClock : public TClock {
 public:
  // Starts at `wallStart` in calendar time.
  explicit TManualClock(TWallTime wallStart = std::chrono::system_clock::now());

  TTimePoint Now() const override;
  TWallTime WallNow() const override;
  bool Manual() const override { return true; }
  int Watch(std::function<void()> moved) override;
  void Unwatch(int handle) override;

  // Moves both times forward by `step`, then tells the watchers.
  void Advance(std::chrono::milliseconds step);

 private:
  // The time.
  mutable std::mutex mutex_;
  // The watchers; held while they are told, so a watcher may read the time but must not
  // watch or unwatch.
  std::mutex watchMutex_;
  std::chrono::milliseconds elapsed_{0};
  const TTimePoint start_;
  const TWallTime wallStart_;
  std::map<int, std::function<void()>> watchers_;
  int nextHandle_ = 1;
};

}  // namespace korvane
