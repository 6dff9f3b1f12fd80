/*
 * Runs the stored command and its parameters from the service process once a run slot is taken for
 * the event. It reports 0 or -1 to the log and to a test.
 */
#include "runaction.h"

#include <utility>

#include "recordtypes.h"
#include "ruledata.h"
#include "runprogram.h"

namespace korvane {

TRunAction::TRunAction(TRule* rule) : TProgramAction(rule, atRun, rtRunAction) {}

int TRunAction::Act(TRuleData& event) {
  auto slot = TakeRunSlotFor(event);
  // Without a slot it returns -1 without logging and without answering a test.
  if (slot == nullptr) {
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
