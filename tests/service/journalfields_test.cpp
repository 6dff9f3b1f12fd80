/*
 * Checks that JournalFieldsOf sorts a journal line by its form into a kind (trap, rule, alarm,
 * control or service), takes out a rule name or device address, and gives the line a priority. The
 * caller's predicate decides which prefixes are rule names.
 */
#include "journalfields.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(JournalFields, TheFormOfALineTellsWhatItIsAbout) {
  // Only these two names count as rules, so "Not a rule: something" has the rule form but falls to
  // kind service with no rule.
  const auto isRuleName = [](std::string_view name) {
    return name == "Server room" || name == "Door";
  };
  struct Case {
    std::string line;
    std::string kind, rule, device;
    int priority;
  };
  const std::vector<Case> cases = {
      {"SENSOR TRAP received: device: Rack A (127.0.0.9, 00:0A:59:00:00:01), Temp 1", "trap", "",
       "127.0.0.9", 6},
      {"COLDSTART TRAP received: device: 127.0.0.7", "trap", "", "127.0.0.7", 6},
      {"Server room: Execute OutAction", "rule", "Server room", "", 5},
      {"Door: Send e-mail failed", "rule", "Door", "", 3},
      {"Not a rule: something", "service", "", "", 6},
      {"Alarms: 2 alarms (3, 4) acknowledged by operator 127.0.0.1", "alarm", "", "", 5},
      {"Alarms: acknowledgement not stored, /x could not be written", "alarm", "", "", 3},
      {"Control Server: Multiple authorization error 127.0.0.1 (3)", "control", "", "", 3},
      {"Control Server: 4 clients refused from 127.0.0.1", "control", "", "", 4},
      {"Warning: 2 rules can be fired by traps from any sender", "service", "", "", 4},
      {"Store configuration to file failed", "service", "", "", 3},
  };
  // Each expectation streams the line, so a failure names its case.
  for (const Case& c : cases) {
    const TJournalFields fields = JournalFieldsOf(c.line, isRuleName);
    EXPECT_EQ(fields.Kind, c.kind) << c.line;
    EXPECT_EQ(fields.Rule, c.rule) << c.line;
    EXPECT_EQ(fields.Device, c.device) << c.line;
    EXPECT_EQ(fields.Priority, c.priority) << c.line;
  }
}

}  // namespace
}  // namespace korvane
