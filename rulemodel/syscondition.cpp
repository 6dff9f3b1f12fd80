/*
 * Runs the rule's action for the service-start event only and ignores every other event source.
 */
#include "syscondition.h"

#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {

TSysCondition::TSysCondition(TRule* rule) : TCustCondition(rule, ctSystem, rtSysCondition) {}

void TSysCondition::Process(TRuleData& event) {
  if (event.Source == esServiceStart) {
    Rule()->Action().Execute(event);
  }
}

}  // namespace korvane
