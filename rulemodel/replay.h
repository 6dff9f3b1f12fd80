// Runs rules on trap events as the service would, performing nothing: for each trap, the
// rules whose action would run and what that action would do (every text with its macros
// expanded), and for every other trap rule the first reason it would not fire. Rules are
// offered the traps in the order given, with the traps' own times: the alarm table of the
// replay (TReplayAlarms) de-duplicates and auto-clears by those times. Used by korvanectl's
// replay and by the service to try a rule that is being edited. One thread.
#pragma once

#include <cstdint>
#include <vector>

#include "custaction.h"
#include "replayalarms.h"
#include "trapverdict.h"

namespace korvane {

class TRule;
class TRuleData;

class TReplay {
 public:
  struct TFiring {
    const TRule* Rule = nullptr;
    TActionTexts Texts;  // what the action would do, pop-up first
    TReplayAlarms::TChange Change = TReplayAlarms::acNone;
    int32_t AlarmId = 0;  // as the replay numbers alarms; 0: none
    int32_t AlarmCount = 0;
  };
  struct TMiss {
    const TRule* Rule = nullptr;
    TTrapVerdict::TReason Reason = TTrapVerdict::trNone;
    // What happened to the rule's alarm all the same (a normal trap outside Edge clears it).
    TReplayAlarms::TChange Change = TReplayAlarms::acNone;
  };
  struct TOutcome {
    std::vector<TFiring> Fired;
    std::vector<TMiss> Missed;
  };

  // Every rule must outlive the replay. Rules that no trap fires (watchdogs, the service start)
  // take no part. `alarmTracking` false replays a service with AlarmTracking=0.
  explicit TReplay(const std::vector<const TRule*>& rules, bool alarmTracking = true);

  // `event`, a trap as the receiver made it, received at `unixTime` (seconds since 1970),
  // offered to every trap rule in list order. The event's rule fields (RuleName, Message,
  // Time, Alarm, AlarmState) are those of the last rule that fired.
  TOutcome Offer(TRuleData& event, double unixTime);
  // As Offer, without the list of rules that do not fire (for callers that only count them).
  TOutcome Fired(TRuleData& event, double unixTime);

  // Rules that take part, and those left out as no trap fires them.
  size_t TrapRules() const { return rules_.size(); }
  size_t OtherRules() const { return otherRules_; }

 private:
  TOutcome Run(TRuleData& event, double unixTime, bool listMisses);

  std::vector<const TRule*> rules_;
  size_t otherRules_ = 0;
  bool alarmTracking_;
  TReplayAlarms alarms_;
};

}  // namespace korvane
