#include "testdata.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TTestData::TTestData(TRuleOwner* owner)
    : TPersist(rtTestData),
      rule_(std::make_unique<TRule>(owner)),
      event_(std::make_unique<TRuleData>(rule_->ActionType, ekTest)) {}

TTestData::TTestData(TRuleOwner* owner, const uint8_t* data, int length, int& result)
    : TTestData(owner) {
  result = ReadBinary(data, length);
}

int TTestData::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return in.Header(*this).Record(*rule_).Record(*event_).Result();
}

int TTestData::WriteBinary(uint8_t* buffer, int capacity) const {
  // The event names the action type it tests; the rule may have changed type since the
  // event was made.
  event_->Source = rule_->ActionType;
  TItemWriter out(buffer, capacity);
  return out.Header(*this).Record(*rule_).Record(*event_).Result();
}

}  // namespace korvane
