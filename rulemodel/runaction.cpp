#include "runaction.h"

#include <utility>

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
  auto slot = TakeRunSlot();
  if (slot == nullptr) {
    SendTestResult(event, -1);  // the engine's summary line tells why
    return -1;
  }
  LogLine("Run via service action processing...");
  const int result = RunProgram(Cmd, Params, false, {}, std::move(slot)) ? 0 : -1;
  LogLine(result == 0 ? "Program '" + Cmd + "' launched successfully"
                      : "Executing program '" + Cmd + "' failed");
  SendTestResult(event, result);
  return result;
}

}  // namespace korvane
