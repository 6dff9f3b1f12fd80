// Where a rule reports what its condition saw, when an engine keeps alarms: the service's
// alarm table implements it. Without one, a rule runs its action as it always did.
#pragma once

namespace korvane {

class TRule;
class TRuleData;

class TAlarmTracker {
 public:
  virtual ~TAlarmTracker() = default;

  // `event` (AlarmState 1 or 0) concerns `rule`; `actionWanted` says whether the rule's
  // filters would run its action for it. The tracker updates its alarms and runs the action
  // (or not: a repeat inside the de-duplication window, an acknowledged or muted alarm).
  // Engine thread only.
  virtual void Track(TRule& rule, TRuleData& event, bool actionWanted) = 0;
};

}  // namespace korvane
