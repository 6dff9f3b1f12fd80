#include "runaction.h"

#include "recordtypes.h"
#include "ruledata.h"
#include "runprogram.h"

namespace korvane {

TRunAction::TRunAction(TRule* rule) : TProgramAction(rule, atRun, rtRunAction) {}

int TRunAction::Execute(TRuleData& event) {
  TCustAction::Execute(event);
  if (event.RepeatOnly != 0) {
    return 0;
  }
  LogLine("Run via service action processing...");
  const int result = RunProgram(Cmd, Params, false) ? 0 : -1;
  LogLine(result == 0 ? "Program '" + Cmd + "' launched successfully"
                      : "Executing program '" + Cmd + "' failed");
  SendTestResult(event, result);
  return result;
}

}  // namespace korvane
