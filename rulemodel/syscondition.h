// Fires once when the service starts and loads its rules.
#pragma once

#include "custcondition.h"

namespace korvane {

class TSysCondition : public TCustCondition {
 public:
  explicit TSysCondition(TRule* rule);

  // The service-start event runs the rule's action.
  void Process(TRuleData& event) override;
};

}  // namespace korvane
