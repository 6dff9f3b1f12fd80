/*
 * Tests how a trap decides whether a rule fires. It covers the wildcard matcher, then the alert
 * condition's four patterns, edge and range filters and the event kinds and sources it accepts,
 * and then the device power-up and system conditions. The fixture binds a rule to a fake owner.
 * Fires hands an event to the condition's Process and reports whether the owner's sent list grew,
 * so firing is seen only through what reaches the owner.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "devcondition.h"
#include "fakeruleowner.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {
namespace {

using testing::FakeRuleOwner;

// MatchPattern lowers the pattern but not the text. An empty pattern matches everything, '?'
// matches one character, and only the first '*' matches any run. For example, "axb*" matches
// "a*b*" because its second '*' is a literal, while "axby" does not match.
TEST(MatchPattern, WildcardsAndCase) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"anything", "", true},
      {"temperature", "temp*", true},  // texts reach the matcher lowered
      {"temp", "TEMP*", true},         // patterns are lowered
      {"room temp", "temp*", false},
      {"ab", "ab*cd", false},
      {"aba", "ab*ba", false},
      {"abba", "ab*ba", true},
      {"axb*", "a*b*", true},  // only the first '*' is a wildcard
      {"axby", "a*b*", false},
      {"abc", "a?c", true},
      {"abcd", "a?c", false},
      {"127.11.1.7", "127.11.1.*", true},
      {"127.11.10.7", "127.11.1.?", false},
      {"00:1a:2b", "00:1A:2B", true},
      {"00:1A:2B", "00:1A:2B", false},  // the text is compared as passed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TCustomAlertCondition::MatchPattern(c.text, c.pattern), c.matches)
        << "'" << c.text << "' against '" << c.pattern << "'";
  }
}

// A rule with a trap condition whose action sends a pop-up for every firing.
class TrapRule : public ::testing::Test {
 protected:
  // owner is declared before rule, so it exists when the rule is given its address.
  TrapRule() : rule(&owner) { rule.ID = 5; }

  TAlertCondition& Alert() { return static_cast<TAlertCondition&>(rule.Condition()); }

  std::unique_ptr<TRuleData> SensorTrap(const std::string& value) {
    auto event = std::make_unique<TRuleData>(esTrap, ekSensorTrap);
    event->SensorName = "Temperature";
    event->DeviceName = "Rack A";
    event->IP = "127.11.1.20";
    event->MAC = "00:1a:2b:3c:4d:5e";
    event->Value = value;
    event->State = "alarm";
    return event;
  }

  // Comparing the sent count before and after lets the same fixture be fired repeatedly inside one
  // test.
  bool Fires(TRuleData& event) {
    const size_t before = owner.sent.size();
    rule.Condition().Process(event);
    return owner.sent.size() > before;
  }

  FakeRuleOwner owner;
  TRule rule;
};

// With an empty sensor pattern the condition never fires, even though the other patterns are empty
// too.
TEST_F(TrapRule, ConditionWithoutPatternsNeverFires) {
  Alert().SensName.clear();
  auto event = SensorTrap("20.0");
  EXPECT_FALSE(Fires(*event));
}

// All four patterns must match. Pattern letters are lowered, so "TEMP*" and "rack ?" match
// "Temperature" and "Rack A", but the MAC is compared as received, so upper-case letters no longer
// match the lowered pattern.
TEST_F(TrapRule, AllFourPatternsMustMatch) {
  Alert().SensName = "TEMP*";
  Alert().DevName = "rack ?";
  Alert().MAC = "00:1A:*";
  Alert().IP = "127.11.1.*";
  auto event = SensorTrap("20.0");
  EXPECT_TRUE(Fires(*event));
  event->MAC = "00:1A:2B:3C:4D:5E";  // MAC letters are compared as received
  EXPECT_FALSE(Fires(*event));
}

// The value is lowered before filtering. Edge 3 fires on both "on" and "Off", and edge 2 fires on
// "off" and "normal" but not on "on". Edge 1 refuses "off" but fires for "alarm" and numbers, and
// edge 0 fires for neither "on" nor "off".
TEST_F(TrapRule, EdgeFiltersOnTheLoweredValueText) {
  Alert().SensName = "*";
  struct Case {
    int edge;
    const char* value;
    bool fires;
  } cases[] = {
      {3, "on", true},  {3, "Off", true},  {2, "OFF", true},   {2, "normal", true},
      {2, "on", false}, {1, "off", false}, {1, "alarm", true}, {1, "21.5", true},
      {0, "on", false}, {0, "off", false},
  };
  for (const auto& c : cases) {
    Alert().Edge = c.edge;
    auto event = SensorTrap(c.value);
    event->Kind = ekBinaryTrap;
    EXPECT_EQ(Fires(*event), c.fires) << "Edge " << c.edge << ", value " << c.value;
  }
}

TEST_F(TrapRule, RangeFilterComparesTheValueAsANumber) {
  Alert().SensName = "*";
  struct Case {
    int range;
    const char* value;
    bool fires;
  } cases[] = {
      {1, "34.9", true}, {1, "35.0", false}, {2, "35.1", true}, {2, "35.0", false},
      {1, "n/a", true},  {2, "n/a", false},  {0, "n/a", true},  {3, "20", false},
  };
  for (const auto& c : cases) {
    Alert().Range = c.range;
    Alert().RangeValue = 35.0;
    auto event = SensorTrap(c.value);
    EXPECT_EQ(Fires(*event), c.fires) << "Range " << c.range << ", value " << c.value;
  }
}

// Events of the other, cold-start and test kinds never fire the alert condition, and neither does
// a sensor trap that comes from the device watchdog.
TEST_F(TrapRule, OnlyBinaryAndSensorTrapsAreConsidered) {
  Alert().SensName = "*";
  for (int kind : {ekOther, ekColdStart, ekTest}) {
    auto event = SensorTrap("1");
    event->Kind = kind;
    EXPECT_FALSE(Fires(*event)) << kind;
  }
  auto watchdog = SensorTrap("1");
  watchdog->Source = esDeviceWatchdog;
  EXPECT_FALSE(Fires(*watchdog));
}

// A cold start fires the device condition when its address matches the pattern, and also when the
// pattern is empty; a pattern for another subnet refuses it.
TEST_F(TrapRule, ColdStartFiresDevicePowerUpByAddress) {
  rule.SetConditionType(ctDevice);
  auto& device = static_cast<TDevCondition&>(rule.Condition());
  TRuleData coldStart(esTrap, ekColdStart);
  coldStart.IP = "127.11.1.7";
  coldStart.State = "alarm";
  coldStart.Value = "start";
  for (const char* pattern : {"127.11.1.*", ""}) {
    device.IP = pattern;
    EXPECT_TRUE(Fires(coldStart)) << pattern;
  }
  device.IP = "127.11.2.*";
  EXPECT_FALSE(Fires(coldStart));
}

// A service-start event is ignored by the alert condition even with "*", and it fires the system
// condition.
TEST_F(TrapRule, ServiceStartFiresOnlyTheSystemCondition) {
  TRuleData start(esServiceStart, ekOther);
  Alert().SensName = "*";
  EXPECT_FALSE(Fires(start));
  rule.SetConditionType(ctSystem);
  EXPECT_TRUE(Fires(start));
}

}  // namespace
}  // namespace korvane
