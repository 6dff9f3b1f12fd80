/*
 * Polls a set of devices on a fixed period through the device XML library and turns their readings
 * into debounced alarm and normal states. Tick, called with the current time, starts a poll when
 * one is due and the previous XML thread has closed. Activate and RefStateChanged open or shut the
 * poll gate according to the reference host's ping state. Debounce confirms a device's alarm or
 * normal state only once the delay has passed. The thread table entry of a running poll names this
 * condition until CloseThread clears it.
 */
#include "pollcondition.h"

#include <vector>

#include "controlprotocol.h"
#include "datetime.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "pollschedule.h"
#include "rule.h"
#include "ruleowner.h"
#include "threadentry.h"
#include "valuedata.h"
#include "velmarapi.h"

namespace korvane {

TPollCondition::TPollCondition(TRule* rule, int32_t conditionType, int recordType)
    : TCustCondition(rule, conditionType, recordType) {
  // 0 leaves polling ungated by the reference host.
  RefActiv = 0;
}

TPollCondition::~TPollCondition() {
  if (ThreadId != -1) {
    CloseThread(false);
  }
}

void TPollCondition::Tick(double now) {
  // No poll is ever due more than one step ahead. When one is, the wall clock went back
  // (end of summer time, a correction) and the poll would wait for the length of the step.
  if (NextPoll != kNeverDateTime && NextPoll > NextPollTime(now, Period)) {
    NextPoll = NextPollTime(now, Period);
  }
  if (now < NextPoll) {
    return;
  }
  // Each Tick starts at most one poll, however late it runs.
  NextPoll = NextPollTime(now, Period);
  if (TRuleOwner* owner = Owner(); owner != nullptr) {
    // The owner learns of every due poll and whether the previous one is still running.
    owner->PollDue(ThreadId != -1);
  }
  if (ThreadId == -1) {
    StartPoll();
  } else {
    LogLine("Get values error (busy)");
  }
}

// Deactivation always shuts the gate; activation defers to the reference gate with the last known
// ping state.
void TPollCondition::Activate(int32_t active, int32_t refPingState) {
  if (active != 0) {
    RefStateChanged(refPingState);
  } else {
    SetActive(false);
  }
}

// The reference gate: RefActiv 1 polls only while the reference host answers (2), any other
// value but 0 only while it does not (3).
void TPollCondition::RefStateChanged(int32_t refPingState) {
  if (RefActiv == 0) {
    SetActive(true);
  } else if (RefActiv == 1) {
    SetActive(refPingState == 2);
  } else {
    SetActive(refPingState == 3);
  }
}

void TPollCondition::SetActive(bool on) {
  if (on) {
    // Opening the gate schedules the next poll and forgets every device's pending and confirmed
    // state, so alarms are confirmed afresh.
    NextPoll = NextPollTime(Now(), Period);
    for (int i = 0; i < DevList.Count(); ++i) {
      TDevItem& item = *DevList.Item(i);
      item.AlarmAt = kNeverDateTime;
      item.NormalAt = kNeverDateTime;
      item.AlarmPending = 0;
      item.NormalPending = 0;
      item.Alarm = 0;
    }
  } else {
    // Closing the gate cancels the next poll and the running one.
    NextPoll = kNeverDateTime;
    if (ThreadId != -1) {
      CloseThread(true);
    }
  }
  // In both cases the desktop programs get a value with State -1.
  LastState = -1;
  TValueData value;
  value.State = -1;
  SendValue(value);
}

int TPollCondition::Debounce(int index) {
  TDevItem* item = DevList.Item(index);
  if (item == nullptr) {
    return -1;
  }
  const double now = Now();
  double confirmAt = 0.0;
  bool delayKnown = true;
  // The delay is added as a fraction of a day: DelayValue 15 with unit 0 (seconds) adds 15/86400,
  // unit 1 (minutes) adds 15/1440, and unit 2 (hours) adds 15/24.
  switch (DelayUnit) {
    case 0:
      confirmAt = now + DelayValue / kSecondsPerDay;
      break;
    case 1:
      confirmAt = now + DelayValue / (24.0 * 60.0);
      break;
    case 2:
      confirmAt = now + DelayValue / 24.0;
      break;
    default:
      delayKnown = false;  // the confirm time stays as it was
  }
  const int32_t previous = item->Alarm;
  const bool alarm = IsAlarm(index, *item);

  // Trace with a 15 s delay: an alarm reading at t sets AlarmAt to t+15 s. A reading still in
  // alarm after that sets Alarm to 1, while a normal reading in between clears the pending flag
  // and restarts the wait.
  if (item->AlarmPending == 0 && alarm) {
    item->AlarmPending = 1;
    if (delayKnown) {
      item->AlarmAt = confirmAt;
    }
  } else if (item->AlarmPending == 1 && !alarm) {
    item->AlarmPending = 0;
  }
  // Strictly later: a change seen now is confirmed at a later poll, even with no delay.
  if (item->AlarmPending == 1 && now > item->AlarmAt) {
    item->AlarmAt = kNeverDateTime;
    item->Alarm = 1;
  }

  // The normal side mirrors the alarm side, with its own pending flag and time.
  if (item->NormalPending == 0 && !alarm) {
    item->NormalPending = 1;
    if (delayKnown) {
      item->NormalAt = confirmAt;
    }
  } else if (item->NormalPending == 1 && alarm) {
    item->NormalPending = 0;
  }
  if (item->NormalPending == 1 && now > item->NormalAt) {
    item->NormalAt = kNeverDateTime;
    item->Alarm = 0;
  }

  // With Periodical 1, a confirmed alarm is reported on every poll, not only when it begins.
  if (Periodical == 1 && item->Alarm == 1) {
    return 1;
  }
  if (item->Alarm == previous) {
    return 0;
  }
  // 1 when an alarm was confirmed now, 2 when normal was confirmed now, 0 when nothing changed.
  return item->Alarm == 1 ? 1 : 2;
}

// Edge 1 passes only state 1, Edge 2 only state 0, Edge 3 both, and any other value neither.
bool TPollCondition::EdgeAllows(int32_t state) const {
  switch (Edge) {
    case 1:
      return state == 1;
    case 2:
      return state == 0;
    case 3:
      return true;
    default:
      return false;
  }
}

void TPollCondition::CloseThread(bool log) {
  // The id is kept for the table check and the log line after ThreadId is reset.
  const int id = ThreadId;
  velmarapi::XmlClose(id);
  ThreadId = -1;
  // The entry no longer names a running request of this condition.
  TRuleOwner* owner = Owner();
  // The range check guards the table index, and the Condition check leaves untouched an entry that
  // another rule or action has taken since.
  if (owner != nullptr && id >= 0 && id < kThreadTableSize &&
      owner->ThreadEntry(id).Condition == this) {
    owner->ThreadEntry(id) = TThreadEntry{};
  }
  if (log) {
    LogLine("Close xml thread [id=" + std::to_string(id) + "]");
  }
}

void TPollCondition::ClaimThreadEntry(int threadId) {
  TRuleOwner* owner = Owner();
  if (owner == nullptr || threadId < 0 || threadId >= kThreadTableSize) {
    return;
  }
  TThreadEntry& entry = owner->ThreadEntry(threadId);
  entry.Rule = Rule();
  entry.Condition = this;
  // A null Action marks the entry as a condition's poll rather than an output request.
  entry.Action = nullptr;
}

void TPollCondition::SendValue(const TValueData& value) const {
  TRuleOwner* owner = Owner();
  if (owner == nullptr) {
    return;
  }
  const std::vector<uint8_t> record = value.Bytes();
  if (!record.empty()) {
    owner->SendToAll(dcRuleValue, Rule()->ID, record.data(), record.size());
  }
}

void TPollCondition::LogLine(const std::string& text) const {
  if (Rule() != nullptr) {
    Rule()->LogLine(text);
  }
}

bool TPollCondition::LogsRoutine() const {
  const TRuleOwner* owner = Owner();
  return owner == nullptr || !owner->QuietPollLog();
}

TRuleOwner* TPollCondition::Owner() const {
  return Rule() != nullptr ? Rule()->Owner() : nullptr;
}

double TPollCondition::Now() const {
  TRuleOwner* owner = Owner();
  return owner != nullptr ? owner->Now() : 0.0;
}

// The binary layout after the base part; ReadBinary and WriteBinary share it, so the order matters
// for stored records.
template <class Self, class Cursor>
Cursor& TPollCondition::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Int(self.Period)
      .Int(self.DelayValue)
      .Int(self.DelayUnit)
      .Int(self.Periodical)
      .Record(self.DevList)
      .Int(self.Edge)
      .Int(self.RefActiv);
}

int TPollCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in.Consumed(TCustCondition::ReadBinary(data, length))).Result();
}

int TPollCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustCondition::WriteBinary(buffer, capacity))).Result();
}

int TPollCondition::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;  // no element: the condition keeps its defaults
  }
  // With an element present, a missing child takes the default given here.
  XmlReadInt(element, "Period", 2, Period);
  XmlReadInt(element, "DelayValue", 15, DelayValue);
  XmlReadInt(element, "DelayUnit", 0, DelayUnit);
  XmlReadInt(element, "Periodical", 0, Periodical);
  DevList.LoadXml(element.child("DevList"));
  XmlReadInt(element, "Edge", 3, Edge);
  XmlReadInt(element, "RefActiv", 0, RefActiv);
  return 0;
}

pugi::xml_node TPollCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustCondition::StoreXml(parent, name);
  XmlWriteInt(element, "Period", Period);
  XmlWriteInt(element, "DelayValue", DelayValue);
  XmlWriteInt(element, "DelayUnit", DelayUnit);
  XmlWriteInt(element, "Periodical", Periodical);
  DevList.StoreXml(element, "DevList");
  XmlWriteInt(element, "Edge", Edge);
  XmlWriteInt(element, "RefActiv", RefActiv);
  return element;
}

}  // namespace korvane
