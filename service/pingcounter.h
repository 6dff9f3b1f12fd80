// The reference ping state from the ping results: three equal results in a row change it.
// Pure; used on the engine's thread.
#pragma once

#include <cstdint>

namespace korvane {

class TPingCounter {
 public:
  // Reference ping states.
  enum TState : int32_t { psUnknown = 0, psNotUsed = 1, psOk = 2, psNotReachable = 3 };

  // Applies one ping result (1 reachable, anything else not). True when the state changed.
  bool Apply(int result);
  // Sets the state and forgets the results counted so far.
  void Reset(int32_t state);
  int32_t State() const { return state_; }

 private:
  int32_t state_ = psUnknown;
  int successes_ = 0;
  int failures_ = 0;
};

}  // namespace korvane
