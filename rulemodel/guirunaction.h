// Starts a program in the logged-on user's session, through the tray notifier
// ("Run Application").
#pragma once

#include "programaction.h"

namespace korvane {

class TGuiRunAction : public TProgramAction {
 public:
  explicit TGuiRunAction(TRule* rule);

 protected:
  // Asks the desktop programs to start the program (dcRunProgram); sends no test result.
  int Act(TRuleData& event) override;
};

}  // namespace korvane
