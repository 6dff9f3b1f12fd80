#include "runlimit.h"

#include <utility>

namespace korvane {

std::shared_ptr<TRunLimit::TSlot> TRunLimit::TryTake(int limit) {
  // Count first, then check: slots released meanwhile on other threads can only make room,
  // so the count never passes the limit.
  if (running_->fetch_add(1, std::memory_order_acq_rel) >= limit) {
    running_->fetch_sub(1, std::memory_order_release);
    ++skipped_;
    return nullptr;
  }
  return std::shared_ptr<TSlot>(new TSlot(running_));
}

uint64_t TRunLimit::TakeSkipped() {
  return std::exchange(skipped_, 0);
}

}  // namespace korvane
