/*
 * Encodes the rule's command and parameters as an exec record and broadcasts it to the connected
 * desktop programs, which start the program; the action itself waits for nothing.
 */
#include "guirunaction.h"

#include <vector>

#include "controlprotocol.h"
#include "execdata.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "ruleowner.h"

namespace korvane {

TGuiRunAction::TGuiRunAction(TRule* rule) : TProgramAction(rule, atGuiRun, rtGuiRunAction) {}

int TGuiRunAction::Act(TRuleData& /*event*/) {
  const TExecData request(Cmd, Params);
  const std::vector<uint8_t> record = request.Bytes();
  // An empty record means the request could not be encoded.
  if (record.empty()) {
    LogLine("Run application action failed");
    return -1;
  }
  LogLine("Run application action processing...");
  if (TRuleOwner* owner = Owner(); owner != nullptr) {
    owner->SendToAll(dcRunProgram, Rule()->ID, record.data(), record.size());
  }
  return 0;
}

}  // namespace korvane
