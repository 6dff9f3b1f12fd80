/*
 * Builds a system condition: a TCustCondition with the system condition kind and record type.
 */
#include "syscondition.h"

#include "recordtypes.h"

namespace korvane {

TSysCondition::TSysCondition(TRule* rule) : TCustCondition(rule, ctSystem, rtSysCondition) {}

}  // namespace korvane
