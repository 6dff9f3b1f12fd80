#include "custcondition.h"

namespace korvane {

TCustCondition::TCustCondition(TRule* rule, int32_t conditionType, int recordType)
    : TPersist(recordType), kind_(conditionType), rule_(rule) {}

// Event-driven conditions keep no state between events: the base ignores ticks, activation
// and reference-ping changes, and reports nothing in alarm.
void TCustCondition::Tick(double /*now*/) {}
void TCustCondition::Activate(int32_t /*active*/, int32_t /*refPingState*/) {}
void TCustCondition::Process(TRuleData& /*event*/) {}
TTrapVerdict TCustCondition::Judge(const TRuleData& /*event*/) const {
  return {};
}
TTrapSignature TCustCondition::TrapSignature() const {
  return {};
}
void TCustCondition::RefStateChanged(int32_t /*refPingState*/) {}
int32_t TCustCondition::AlarmCount() const {
  return 0;
}
int TCustCondition::HandleResult(int /*deviceIndex*/, int /*threadId*/) {
  return -1;
}

}  // namespace korvane
