#include "shutdownaction.h"

#include "recordtypes.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "runprogram.h"

namespace korvane {

TShutdownAction::TShutdownAction(TRule* rule) : TCustAction(rule, atShutdown, rtShutdownAction) {}

int TShutdownAction::Execute(TRuleData& event) {
  TCustAction::Execute(event);
  if (event.RepeatOnly != 0) {
    return 0;
  }
  LogLine("System shutdown processing...");
  TRuleOwner* owner = Owner();
  if (owner == nullptr || !RunProgram(owner->ServiceFolder() + "/" + kHelperName, "-l 0", true)) {
    LogLine("System shutting down failed");
    return -1;
  }
  return 0;
}

}  // namespace korvane
