/*
 * Shuts the machine down by starting the helper program from the service folder with "-l 0", once
 * a run slot is free. DescribeAct names the same program and parameters that Act uses.
 */
#include "shutdownaction.h"

#include <utility>

#include "recordtypes.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "runprogram.h"

namespace korvane {

TShutdownAction::TShutdownAction(TRule* rule) : TCustAction(rule, atShutdown, rtShutdownAction) {}

int TShutdownAction::Act(TRuleData& /*event*/) {
  auto slot = TakeRunSlot();
  if (slot == nullptr) {
    return -1;  // the engine's summary line tells why
  }
  LogLine("System shutdown processing...");
  TRuleOwner* owner = Owner();
  // Without an owner there is no service folder, and this is treated as a failed start.
  if (owner == nullptr ||
      !RunProgram(owner->ServiceFolder() + "/" + kHelperName, "-l 0", true, {}, std::move(slot))) {
    LogLine("System shutting down failed");
    return -1;
  }
  // 0 means only that the helper started; no test result is sent.
  return 0;
}

void TShutdownAction::DescribeAct(const TRuleData& /*event*/, TActionTexts& texts) const {
  texts.emplace_back("program", std::string(kHelperName) + " (beside the service)");
  texts.emplace_back("parameters", "-l 0");
}

}  // namespace korvane
