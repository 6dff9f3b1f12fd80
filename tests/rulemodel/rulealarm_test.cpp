// A rule's alarm settings ride after its action in both forms, only when set: old records and
// files read with the defaults, and a record followed by another (a test request) still reads.
#include <gtest/gtest.h>

#include "emailaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "testdata.h"

namespace korvane {
namespace {

// A rule whose escalation sends e-mail every 10 minutes after the first 5, and whose alarms
// polls may not check.
std::unique_ptr<TRule> EscalatingRule() {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->Name = "Hot";
  rule->Alarm.DedupWindow = 30;
  rule->Alarm.AutoClear = 3600;
  rule->Alarm.EscalationDelay = 300;
  rule->Alarm.EscalationRepeat = 1;
  rule->Alarm.SetEscalationType(atEmail);
  static_cast<TEmailAction&>(rule->Alarm.Escalation()).Subj = "Still hot: %ALARM_AGE%";
  rule->Alarm.PollConfirm = 0;
  return rule;
}

void ExpectEscalating(const TRule& rule) {
  EXPECT_EQ(rule.Alarm.DedupWindow, 30);
  EXPECT_EQ(rule.Alarm.AutoClear, 3600);
  EXPECT_EQ(rule.Alarm.EscalationDelay, 300);
  EXPECT_EQ(rule.Alarm.EscalationRepeat, 1);
  ASSERT_EQ(rule.Alarm.EscalationType, atEmail);
  EXPECT_EQ(static_cast<const TEmailAction&>(rule.Alarm.Escalation()).Subj,
            "Still hot: %ALARM_AGE%");
  EXPECT_EQ(rule.Alarm.PollConfirm, 0);
}

TEST(RuleAlarm, SettingsComeBackInBothForms) {
  const auto rule = EscalatingRule();
  const std::vector<uint8_t> bytes = rule->Bytes();
  int result = -1;
  const TRule binary(nullptr, bytes.data(), static_cast<int>(bytes.size()), result);
  EXPECT_EQ(result, static_cast<int>(bytes.size()));
  ExpectEscalating(binary);

  pugi::xml_document document;
  const pugi::xml_node element = rule->StoreXml(document, "Rule");
  const TRule xml(nullptr, element, result);
  EXPECT_EQ(result, 0);
  ExpectEscalating(xml);
}

TEST(RuleAlarm, DefaultsAreNotWrittenAndAbsentSettingsReadAsDefaults) {
  TRule plain(nullptr);
  const std::vector<uint8_t> old = plain.Bytes();
  pugi::xml_document document;
  EXPECT_FALSE(plain.StoreXml(document, "Rule").child("Alarm")) << "old programs' files stay";

  // A rule read from a record without the settings loses those it had.
  const auto rule = EscalatingRule();
  EXPECT_EQ(rule->ReadBinary(old.data(), static_cast<int>(old.size())),
            static_cast<int>(old.size()));
  EXPECT_FALSE(rule->Alarm.InUse());
  EXPECT_EQ(rule->Alarm.EscalationType, atNone);
  const auto fromXml = EscalatingRule();
  fromXml->LoadXml(document.child("Rule"));
  EXPECT_FALSE(fromXml->Alarm.InUse());

  // Alarm settings written before polls could check alarms: polls check them.
  auto earlier = EscalatingRule();
  earlier->Alarm.PollConfirm = 1;
  const std::vector<uint8_t> settings = earlier->Bytes();
  const auto read = EscalatingRule();
  EXPECT_EQ(read->ReadBinary(settings.data(), static_cast<int>(settings.size())),
            static_cast<int>(settings.size()));
  EXPECT_EQ(read->Alarm.PollConfirm, 1);
  EXPECT_EQ(read->Alarm.DedupWindow, 30);

  // Only polls kept off: the settings are written for that alone.
  TRule trapsOnly(nullptr);
  trapsOnly.Alarm.PollConfirm = 0;
  const std::vector<uint8_t> bytes = trapsOnly.Bytes();
  int result = -1;
  const TRule binary(nullptr, bytes.data(), static_cast<int>(bytes.size()), result);
  EXPECT_EQ(result, static_cast<int>(bytes.size()));
  EXPECT_EQ(binary.Alarm.PollConfirm, 0);
}

TEST(RuleAlarm, ATestRequestStillReadsItsEventBehindTheRule) {
  for (const bool escalating : {false, true}) {
    TTestData request(nullptr);
    if (escalating) {
      const std::vector<uint8_t> rule = EscalatingRule()->Bytes();
      request.TestRule().ReadBinary(rule.data(), static_cast<int>(rule.size()));
    }
    request.TestEvent().SensorName = "Sensor TEST";
    const std::vector<uint8_t> bytes = request.Bytes();
    int result = -1;
    const TTestData read(nullptr, bytes.data(), static_cast<int>(bytes.size()), result);
    EXPECT_EQ(result, static_cast<int>(bytes.size())) << escalating;
    EXPECT_EQ(read.TestEvent().SensorName, "Sensor TEST") << escalating;
    EXPECT_EQ(read.TestRule().Alarm.InUse(), escalating);
  }
}

}  // namespace
}  // namespace korvane
