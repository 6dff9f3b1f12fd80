#include "trapexposure.h"

#include "global.h"
#include "recordtypes.h"
#include "rule.h"
#include "trapsecuritytext.h"

namespace korvane {
namespace {

// The actions that reach beyond a message: what a forged trap must not set off.
const char* WeightyAction(int32_t actionType) {
  switch (actionType) {
    case atOut:
      return "relay output";
    case atRun:
      return "program";
    case atGuiRun:
      return "program on the desktop";
    case atShutdown:
      return "shutdown";
    default:
      return nullptr;
  }
}

}  // namespace

std::vector<std::string> TrapExposureWarnings(const TGlobal& global,
                                              const std::vector<std::unique_ptr<TRule>>& rules) {
  std::string ignored;
  // Settings that do not parse are taken as every version, as the receiver takes them.
  const unsigned versions =
      ParseTrapVersions(global.TrapVersions, ignored).value_or(kTrapVersionV1 | kTrapVersionV2c);
  if ((versions & (kTrapVersionV1 | kTrapVersionV2c)) == 0 || !global.TrapCommunity.empty()) {
    return {};
  }
  std::vector<std::string> warnings;
  for (const auto& rule : rules) {
    const bool trapFired = rule->ConditionType == ctAlert || rule->ConditionType == ctDevice;
    if (const char* action = WeightyAction(rule->ActionType); trapFired && action != nullptr) {
      warnings.push_back("Rule " + std::to_string(rule->ID) + " \"" + rule->Name + "\" (" + action +
                         ") can be fired by SNMP v1/v2c traps from any sender: set "
                         "TrapCommunity, or accept only SNMPv3 traps (TrapVersions=v3)");
    }
  }
  return warnings;
}

}  // namespace korvane
