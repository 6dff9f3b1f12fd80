// A rule: one condition joined with one action under a name and a number. The rule owns
// both and picks their classes from its two type numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "custaction.h"
#include "custcondition.h"
#include "persist.h"
#include "rulealarm.h"
#include "runlimit.h"

namespace korvane {

class TRuleOwner;

class TRule : public TPersist {
 public:
  // A new rule with the defaults: an alert condition and no action.
  explicit TRule(TRuleOwner* owner);
  // Reads a binary record; keep the rule only when `result` is positive.
  TRule(TRuleOwner* owner, const uint8_t* data, int length, int& result);
  // Reads a `Rule` element; keep the rule only when `result` is 0.
  TRule(TRuleOwner* owner, const pugi::xml_node& element, int& result);
  ~TRule() override;
  TRule(const TRule&) = delete;
  TRule& operator=(const TRule&) = delete;

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Replace the condition (0..4) or action (0..8) by a new one of that type with defaults,
  // when the number differs from the current one. Other numbers change nothing.
  void SetConditionType(int32_t type);
  void SetActionType(int32_t type);

  // The type numbers of a binary rule record, without reading the rest: 0, or -1.
  static int PeekTypes(const uint8_t* data, int length, int32_t& conditionType,
                       int32_t& actionType);

  // A new action of type `type` (0..8) with defaults for `rule`; null for other numbers.
  static std::unique_ptr<TCustAction> NewAction(int32_t type, TRule* rule);

  // The condition saw `event` (its AlarmState set); `actionWanted`: its filters would run the
  // action. With an alarm tracker in the owner the tracker decides, else the action runs
  // when wanted. Engine thread only.
  void Report(TRuleData& event, bool actionWanted);

  // Queues "Name: text" for the service log through the owner; any thread may call it.
  void LogLine(const std::string& text) const;

  TCustCondition& Condition() const { return *condition_; }
  TCustAction& Action() const { return *action_; }
  TRuleOwner* Owner() const { return owner_; }
  // The children and workers that this rule's action runs, whatever the action is now: the
  // count goes on across edits of the rule.
  TRunLimit& Runs() { return runs_; }

  int32_t ID = 0;  // the rule number; the engine keeps it unique
  int32_t ConditionType = 0;
  int32_t ActionType = 0;
  std::string Name = "<Enter new rule name>";
  // 0: the rule evaluates nothing and runs nothing until it is enabled again. Records and
  // rules files from before this field read as enabled.
  int32_t Enabled = 1;
  // Appended after the action in both forms; absent in old data (defaults then).
  TRuleAlarm Alarm{this};

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);

  TRuleOwner* owner_;
  std::unique_ptr<TCustCondition> condition_;
  std::unique_ptr<TCustAction> action_;
  TRunLimit runs_;
};

}  // namespace korvane
