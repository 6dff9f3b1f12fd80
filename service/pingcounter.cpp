#include "pingcounter.h"

namespace korvane {

namespace {
constexpr int kInARow = 3;
}

bool TPingCounter::Apply(int result) {
  const bool reachable = result == 1;
  if (state_ != psOk && reachable) {
    failures_ = 0;
    if (++successes_ == kInARow) {
      successes_ = 0;
      state_ = psOk;
      return true;
    }
    return false;
  }
  if (state_ == psNotReachable || reachable) {
    // A result that confirms the state breaks a run of the other kind.
    successes_ = 0;
    failures_ = 0;
    return false;
  }
  successes_ = 0;
  if (++failures_ == kInARow) {
    failures_ = 0;
    state_ = psNotReachable;
    return true;
  }
  return false;
}

void TPingCounter::Reset(int32_t state) {
  state_ = state;
  successes_ = 0;
  failures_ = 0;
}

}  // namespace korvane
