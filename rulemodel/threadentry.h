// The engine's record of who started a device-library XML thread, indexed by thread id.
// Completions of the thread are routed through it.
#pragma once

#include <cstdint>

namespace korvane {

class TCustAction;
class TCustCondition;
class TRule;

struct TThreadEntry {
  // Used by the relay output action.
  uint8_t OutValue = 0;  // the value requested
  int32_t OutID = 0;     // the output switched
  uint8_t TestFlag = 0;  // the switch is a test from the client
  // Who started the thread; none of these is owned.
  TRule* Rule = nullptr;
  TCustCondition* Condition = nullptr;
  TCustAction* Action = nullptr;
};

inline constexpr int kThreadTableSize = 100;

}  // namespace korvane
