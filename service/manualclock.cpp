/*
 * A virtual clock: Now and WallNow add the same elapsed time to starting points fixed at
 * construction, and Advance grows that time and calls every watcher.
 */
#include "manualclock.h"

#include <utility>

namespace korvane {

TManualClock::TManualClock(TWallTime wallStart)
    : start_(std::chrono::steady_clock::now()), wallStart_(wallStart) {}

TClock::TTimePoint TManualClock::Now() const {
  std::lock_guard lock(mutex_);
  return start_ + elapsed_;
}

TClock::TWallTime TManualClock::WallNow() const {
  std::lock_guard lock(mutex_);
  return wallStart_ + elapsed_;
}

int TManualClock::Watch(std::function<void()> moved) {
  std::lock_guard lock(watchMutex_);
  watchers_.emplace(nextHandle_, std::move(moved));
  return nextHandle_++;
}

void TManualClock::Unwatch(int handle) {
  // Waits for a move that is telling the watchers: after this, `handle` is never called.
  std::lock_guard lock(watchMutex_);
  watchers_.erase(handle);
}

void TManualClock::Advance(std::chrono::milliseconds step) {
  {
    std::lock_guard lock(mutex_);
    elapsed_ += step;
  }
  std::lock_guard lock(watchMutex_);
  for (const auto& [handle, moved] : watchers_) {
    moved();
  }
}

}  // namespace korvane
