/*
 * Offers each trap to the rules that have alert or device conditions, in list order. A rule is a
 * miss, with its reason, when it is disabled or its condition does not report the trap. The other
 * rules go through the replay's alarm table. Each rule that would act stamps the event and records
 * its action's expanded texts.
 */
#include "replay.h"

#include "datetime.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {

TReplay::TReplay(const std::vector<const TRule*>& rules, bool alarmTracking)
    : alarmTracking_(alarmTracking) {
  for (const TRule* rule : rules) {
    if (rule->ConditionType == ctAlert || rule->ConditionType == ctDevice) {
      rules_.push_back(rule);
    } else {
      ++otherRules_;
    }
  }
}

TReplay::TOutcome TReplay::Offer(TRuleData& event, double unixTime) {
  return Run(event, unixTime, true);
}

TReplay::TOutcome TReplay::Fired(TRuleData& event, double unixTime) {
  return Run(event, unixTime, false);
}

TReplay::TOutcome TReplay::Run(TRuleData& event, double unixTime, bool listMisses) {
  TOutcome outcome;
  // Turns Unix seconds into the date-time that the event carries. For example, 86400 s is one day
  // after the epoch's date-time.
  const double dateTime = kUnixEpochDateTime + unixTime / kSecondsPerDay;
  for (const TRule* rule : rules_) {
    if (rule->Enabled == 0) {
      if (listMisses) {
        outcome.Missed.push_back({rule, TTrapVerdict::trDisabled, TReplayAlarms::acNone});
      }
      continue;
    }
    // Disabled rules are skipped before their condition judges the event.
    const TTrapVerdict verdict = rule->Condition().Judge(event);
    if (!verdict.Reported) {
      if (listMisses) {
        outcome.Missed.push_back({rule, verdict.Reason, TReplayAlarms::acNone});
      }
      continue;
    }
    const TReplayAlarms::TDecision decision =
        alarms_.Decide(*rule, event, verdict, unixTime, alarmTracking_);
    if (!decision.Runs) {
      if (listMisses) {
        outcome.Missed.push_back({rule, decision.Reason, decision.Change});
      }
      continue;
    }
    // Stamped as the action base stamps an event, with the capture's time.
    event.AlarmState = verdict.AlarmState;
    event.Time = dateTime;
    event.RuleName = rule->Name;
    // The alarm info is reset before each firing, so a rule without an alarm does not carry the
    // previous firing rule's alarm.
    event.Alarm = TRuleData::TAlarmInfo();
    if (decision.AlarmId != 0) {
      event.Alarm.ID = decision.AlarmId;
      event.Alarm.FirstSeen = decision.FirstSeen;
      event.Alarm.Count = decision.Count;
      event.Alarm.AgeSeconds = unixTime - decision.FirstSeen;
    }
    TFiring firing{rule, rule->Action().Describe(event), decision.Change, decision.AlarmId,
                   decision.Count};
    // The event's Message is the first text, the pop-up, and is set only when the action has
    // pop-ups enabled.
    if (rule->Action().PopupEnable != 0 && !firing.Texts.empty()) {
      event.Message = firing.Texts.front().second;
    }
    outcome.Fired.push_back(std::move(firing));
  }
  return outcome;
}

}  // namespace korvane
