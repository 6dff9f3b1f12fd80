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

int TGuiRunAction::Execute(TRuleData& event) {
  TCustAction::Execute(event);
  if (event.RepeatOnly != 0) {
    return 0;
  }
  const TExecData request(Cmd, Params);
  std::vector<uint8_t> buffer(kRecordBufferSize);
  const int length = request.WriteBinary(buffer.data(), kRecordBufferSize);
  if (length < 0) {
    LogLine("Run application action failed");
    return -1;
  }
  LogLine("Run application action processing...");
  if (TRuleOwner* owner = Owner(); owner != nullptr) {
    owner->SendToAll(dcRunProgram, Rule()->ID, buffer.data(), static_cast<size_t>(length));
  }
  return 0;
}

}  // namespace korvane
