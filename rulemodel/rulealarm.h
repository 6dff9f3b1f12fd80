// A rule's alarm settings: how the service's alarm table treats the alarms the rule raises.
// All off by default, so that a rule acts as it always did. Stored in the rule's records
// after its action, and only when they differ from the defaults, so that old programs read
// the rule as before.
#pragma once

#include <cstdint>
#include <memory>

#include "custaction.h"
#include "persist.h"
#include "recordtypes.h"

namespace korvane {

class TRule;

class TRuleAlarm : public TPersist {
 public:
  // `rule` owns these settings and outlives them; it also owns the escalation action.
  explicit TRuleAlarm(TRule* rule);
  ~TRuleAlarm() override;
  TRuleAlarm(const TRuleAlarm&) = delete;
  TRuleAlarm& operator=(const TRuleAlarm&) = delete;

  // Binary: header, DedupWindow, AutoClear, EscalationDelay, EscalationRepeat,
  // EscalationType, the escalation action's record, then, only when PollConfirm is off, a part
  // of its own (header rtRuleAlarmPoll, PollConfirm) that older programs leave unread. XML:
  // those elements, the action in `Escalation`.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Whether anything differs from the defaults.
  bool InUse() const;
  // Back to the defaults, before a rule record that may lack these settings is read.
  void Reset();
  // Replaces the escalation action by a new one of `type` (0..8) with defaults, when the
  // type differs; other numbers change nothing.
  void SetEscalationType(int32_t type);
  TCustAction& Escalation() const { return *escalation_; }

  // Seconds after an action ran for an open alarm in which a repeat runs nothing; 0: every
  // event runs the action.
  int32_t DedupWindow = 0;
  // Seconds without an alarm event after which an open alarm clears itself; 0: never.
  int32_t AutoClear = 0;
  // Seconds an alarm may stay open and unacknowledged before the escalation action runs;
  // 0: no escalation.
  int32_t EscalationDelay = 0;
  // 1: the escalation action runs again every EscalationDelay while nobody reacts.
  int32_t EscalationRepeat = 0;
  int32_t EscalationType = 0;  // the escalation action's ActionType
  // 1: the service may read the sensor or input of an open alarm from the box to clear it
  // when the clear trap was lost, and raise an alarm whose trap was lost; 0: only traps count.
  int32_t PollConfirm = 1;

 private:
  // The appended part of the binary record.
  class TPollPart : public TPersist {
   public:
    explicit TPollPart(TRuleAlarm& owner) : TPersist(rtRuleAlarmPoll), owner_(owner) {}
    int ReadBinary(const uint8_t* data, int length) override;
    int WriteBinary(uint8_t* buffer, int capacity) const override;

   private:
    TRuleAlarm& owner_;
  };

  TRule* rule_;
  TPollPart pollPart_{*this};
  std::unique_ptr<TCustAction> escalation_;
};

}  // namespace korvane
