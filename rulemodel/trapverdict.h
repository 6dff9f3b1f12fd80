// What a trap condition makes of one trap, without acting on it: whether its rule sees the
// trap (an alarm of the rule may open or close), whether its filters would run the action,
// and otherwise the first reason they would not. Conditions decide through it when they
// process a trap; a replay asks it of every rule.
#pragma once

#include <cstdint>

namespace korvane {

struct TTrapVerdict {
  // In the order the conditions test them.
  enum TReason : int {
    trNone = 0,     // the action would run
    trNotTrapRule,  // the condition is no trap condition (a watchdog, the service start)
    trKind,         // a trap of a kind this condition does not take
    trNoPattern,    // the condition names no sensor, device or address, and never fires
    trSensorName,
    trDeviceName,
    trMAC,
    trIP,
    trEdge,   // the state is one the condition's Edge leaves out
    trRange,  // the value is outside the condition's range
    // Beyond the condition, the alarm table's: a repeat inside the de-duplication window.
    trRepeat,
    // The rule is disabled: the service offers it no trap.
    trDisabled,
    kReasonCount,
  };

  // The rule sees the trap: it goes to the rule's alarm (and action, if wanted).
  bool Reported = false;
  // 1 alarm, 0 normal, -1 no alarm (a cold start).
  int32_t AlarmState = -1;
  bool ActionWanted = false;
  TReason Reason = trNotTrapRule;  // trNone exactly when ActionWanted

  // The reason as the replay and the rule editor name it: "sensor name pattern", "edge"...
  static const char* ReasonText(TReason reason);
};

}  // namespace korvane
