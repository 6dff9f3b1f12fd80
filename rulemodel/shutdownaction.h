// Shuts the machine down through the helper program beside the service.
#pragma once

#include "custaction.h"

namespace korvane {

class TShutdownAction : public TCustAction {
 public:
  explicit TShutdownAction(TRule* rule);

  // The helper program beside the service; it powers the machine off.
  static constexpr const char* kHelperName = "shutdown";

 protected:
  // Starts the helper with "-l 0"; sends no test result.
  int Act(TRuleData& event) override;
  void DescribeAct(const TRuleData& event, TActionTexts& texts) const override;
};

}  // namespace korvane
