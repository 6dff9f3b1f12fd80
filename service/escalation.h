// When an alarm's escalation action runs, and the event it runs with. The action runs once
// when an alarm has been open and unacknowledged for the rule's escalation delay since it was
// raised, and again every delay when the rule asks for repeats; an acknowledgement or a clear
// stops it. Pure; engine thread.
#pragma once

#include <memory>

namespace korvane {

class TAlarm;
class TRule;
class TRuleAlarm;
class TRuleData;

class TEscalation {
 public:
  // Whether the escalation of `alarm` under `settings` is due at `now` (seconds).
  static bool Due(const TAlarm& alarm, const TRuleAlarm& settings, double now);
  // The event the escalation action of `rule` runs with for `alarm`: the alarm's device,
  // source and value in the alarm state, with the alarm macros filled.
  static std::unique_ptr<TRuleData> Event(const TRule& rule, const TAlarm& alarm, double now);
};

}  // namespace korvane
