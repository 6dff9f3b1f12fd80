// Starts a program from the service itself ("Run via Service").
#pragma once

#include "programaction.h"

namespace korvane {

class TRunAction : public TProgramAction {
 public:
  explicit TRunAction(TRule* rule);

 protected:
  // Starts the program from the service; answers a test with 0 or -1.
  int Act(TRuleData& event) override;
};

}  // namespace korvane
