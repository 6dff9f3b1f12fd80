// A request to run a rule's action as a test.
#pragma once

#include <memory>

#include "persist.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {

class TTestData : public TPersist {
 public:
  // `owner` is given to the tested rule (it may be null on the client side).
  explicit TTestData(TRuleOwner* owner);
  // Reads a binary record; keep the request only when `result` is positive.
  TTestData(TRuleOwner* owner, const uint8_t* data, int length, int& result);

  // Binary: the header, the rule's record, then the event's record. The event is written
  // with the Source set to the tested rule's ActionType at that moment.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  TRule& TestRule() const { return *rule_; }
  TRuleData& TestEvent() const { return *event_; }

 private:
  std::unique_ptr<TRule> rule_;
  std::unique_ptr<TRuleData> event_;
};

}  // namespace korvane
