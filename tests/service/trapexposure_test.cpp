// Which rules a forged v1/v2c trap can fire, as the service warns of them.
#include "trapexposure.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "global.h"
#include "recordtypes.h"
#include "rule.h"

namespace korvane {
namespace {

std::unique_ptr<TRule> Rule(int32_t id, int32_t condition, int32_t action) {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->ID = id;
  rule->Name = "Rule " + std::to_string(id);
  rule->SetConditionType(condition);
  rule->SetActionType(action);
  return rule;
}

TEST(TrapExposure, RulesWithWeightyActionsThatAnyTrapCanFireAreNamed) {
  std::vector<std::unique_ptr<TRule>> rules;
  rules.push_back(Rule(1, ctAlert, atOut));
  rules.push_back(Rule(2, ctDevice, atShutdown));
  rules.push_back(Rule(3, ctAlert, atRun));
  rules.push_back(Rule(4, ctAlert, atGuiRun));
  rules.push_back(Rule(5, ctAlert, atEmail));  // a message: no warning
  rules.push_back(Rule(6, ctValWD, atOut));    // fired by polling, not by traps
  rules.push_back(Rule(7, ctSystem, atRun));
  const struct {
    const char* versions;
    const char* community;
    size_t warnings;
  } cases[] = {
      {"v1,v2c,v3", "", 4}, {"v2c", "", 4},   {"v1,v2c,v3", "s3cret", 0},
      {"v3", "", 0},        {"bogus", "", 4},  // taken as every version, as the receiver does
  };
  for (const auto& c : cases) {
    TGlobal global;
    global.TrapVersions = c.versions;
    global.TrapCommunity = c.community;
    EXPECT_EQ(TrapExposureWarnings(global, rules).size(), c.warnings) << c.versions;
  }
  TGlobal open;
  const auto warnings = TrapExposureWarnings(open, rules);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0],
            "Rule 1 \"Rule 1\" (relay output) can be fired by SNMP v1/v2c traps from any "
            "sender: set TrapCommunity, or accept only SNMPv3 traps (TrapVersions=v3)");
}

}  // namespace
}  // namespace korvane
