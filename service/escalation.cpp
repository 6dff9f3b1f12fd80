/*
 * Decides when an open alarm's escalation is due and builds the rule event its escalation action
 * runs with. The event copies the alarm's device, source, value and acknowledgement, and its age
 * counts from when the alarm was first seen.
 */
#include "escalation.h"

#include "alarm.h"
#include "recordtypes.h"
#include "rule.h"
#include "rulealarm.h"
#include "ruledata.h"

namespace korvane {
namespace {

// Device and value watchdog conditions keep their own event source; every other condition type is
// reported as a trap.
int32_t SourceOf(int32_t conditionType) {
  switch (conditionType) {
    case ctDevWD:
      return esDeviceWatchdog;
    case ctValWD:
      return esValueWatchdog;
    default:
      return esTrap;
  }
}

}  // namespace

bool TEscalation::Due(const TAlarm& alarm, const TRuleAlarm& settings, double now) {
  if (settings.EscalationDelay <= 0 || !alarm.IsOpen() || alarm.AckHolds(now)) {
    return false;
  }
  // After the first escalation, a repeat setting of zero stops any further one.
  if (alarm.Escalations > 0 && settings.EscalationRepeat == 0) {
    return false;
  }
  // The first escalation counts from FirstSeen and later ones from EscalatedAt; with a delay of
  // 300, first seen at 1000, it is due at 1300, and if escalated then, next at 1600.
  const double since = alarm.Escalations == 0 ? alarm.FirstSeen : alarm.EscalatedAt;
  return now >= since + settings.EscalationDelay;
}

std::unique_ptr<TRuleData> TEscalation::Event(const TRule& rule, const TAlarm& alarm, double now) {
  auto event = std::make_unique<TRuleData>(SourceOf(rule.ConditionType), ekOther);
  event->SensorName = alarm.Source;
  event->DeviceName = alarm.DeviceName;
  event->IP = alarm.IP;
  event->MAC = alarm.MAC;
  event->State = "alarm";
  event->Value = alarm.Value;
  event->Unit = alarm.Unit;
  event->AlarmState = 1;
  event->Alarm.ID = alarm.ID;
  event->Alarm.FirstSeen = alarm.FirstSeen;
  event->Alarm.Count = alarm.Count;
  event->Alarm.AgeSeconds = now - alarm.FirstSeen;
  event->Alarm.AckBy = alarm.AckBy;
  event->Alarm.AckComment = alarm.AckComment;
  return event;
}

}  // namespace korvane
