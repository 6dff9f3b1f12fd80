// Base of the conditions that react to SNMP traps.
#pragma once

#include "custcondition.h"

namespace korvane {

class TCustomAlertCondition : public TCustCondition {
 public:
  using TCustCondition::TCustCondition;
};

}  // namespace korvane
