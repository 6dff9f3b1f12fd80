/*
 * Decides whether a trap opens, repeats or clears an alarm and whether the action runs. Each alarm
 * is keyed by rule, device address, MAC and sensor, and only the times the replay passes in are
 * used. Alarm ids count up from 1 in the order alarms open.
 */
#include "replayalarms.h"

#include "rule.h"
#include "ruledata.h"

namespace korvane {

const char* TReplayAlarms::ChangeText(TChange change) {
  switch (change) {
    case acRaised:
      return "raised";
    case acRepeated:
      return "repeated";
    case acCleared:
      return "cleared";
    case acNone:
      break;
  }
  return "";
}

TReplayAlarms::TDecision TReplayAlarms::Decide(const TRule& rule, const TRuleData& event,
                                               const TTrapVerdict& verdict, double now,
                                               bool tracking) {
  TDecision decision;
  decision.Reason = verdict.Reason;
  // Without tracking, or for an event with no alarm state, no alarm is touched and the condition's
  // wish alone decides.
  if (!tracking || verdict.AlarmState < 0) {
    decision.Runs = verdict.ActionWanted;  // a power-up raises no alarm
    return decision;
  }
  // operator[] creates a closed alarm for a key not seen before, so a normal event on it changes
  // nothing.
  TAlarm& alarm = alarms_[TKey(&rule, event.IP, event.MAC, event.SensorName)];
  // The service clears an alarm whose rule's auto-clear time passed without an alarm event at
  // its next tick; the replay notices when the alarm's next event comes.
  if (alarm.Open && rule.Alarm.AutoClear > 0 && now - alarm.LastSeen >= rule.Alarm.AutoClear) {
    alarm.Open = false;
    alarm.LastAction = -1.0;
  }
  bool wants = true;
  if (verdict.AlarmState == 1) {
    if (alarm.Open) {
      ++alarm.Count;
      alarm.LastSeen = now;
      // A repeat within DedupWindow seconds of the last action is counted but does not act. A
      // window of 0, or no earlier action, lets the repeat act.
      const bool inWindow = rule.Alarm.DedupWindow > 0 && alarm.LastAction >= 0.0 &&
                            now - alarm.LastAction < rule.Alarm.DedupWindow;
      wants = !inWindow;
      decision.Change = acRepeated;
    } else {
      // A new alarm takes the next id and a count of 1, replacing any closed entry for the key.
      alarm = TAlarm{nextId_++, true, now, now, 1, -1.0};
      decision.Change = acRaised;
    }
  } else if (alarm.Open) {
    alarm.Open = false;
    alarm.LastAction = -1.0;
    decision.Change = acCleared;
  }
  if (decision.Change != acNone) {
    decision.AlarmId = alarm.Id;
    decision.Count = alarm.Count;
    decision.FirstSeen = alarm.FirstSeen;
  }
  decision.Runs = verdict.ActionWanted && wants;
  // The reason becomes trRepeat only when de-duplication alone stopped a wanted action.
  if (verdict.ActionWanted && !wants) {
    decision.Reason = TTrapVerdict::trRepeat;
  }
  if (decision.Runs && verdict.AlarmState == 1) {
    // Only an action on an alarm event starts the de-duplication window.
    alarm.LastAction = now;
  }
  return decision;
}

}  // namespace korvane
