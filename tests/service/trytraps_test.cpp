// A rule being edited, tried on the service's recent traps: the traps it would fire on and
// why not on the others, with nothing performed and nothing changed.
#include <string>

#include <gtest/gtest.h>

#include "alarmengine.h"
#include "alertcondition.h"
#include "controlprotocol.h"
#include "emailaction.h"
#include "inifile.h"
#include "occurrences.h"
#include "passwd.h"
#include "records.h"
#include "recordtypes.h"
#include "rule.h"
#include "tryresult.h"

namespace korvane::testing {
namespace {

// A draft the editor would send: temperatures above 30, mailed with the sensor and value.
std::unique_ptr<TRule> Draft() {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->Name = "Draft";
  rule->SetActionType(atEmail);
  auto& condition = static_cast<TAlertCondition&>(rule->Condition());
  condition.SensName = "temp*";
  condition.Range = 2;
  condition.RangeValue = 30.0;
  auto& mail = static_cast<TEmailAction&>(rule->Action());
  mail.PopupEnable = 0;
  mail.To = "ops@example.org";
  mail.Subj = "%SENSORNAME% at %VALUE%";
  return rule;
}

TTryResult Try(TestClient& client, int32_t tag, const std::vector<uint8_t>& body) {
  client.SendData(dcTryRule, tag, body);
  const auto answer =
      client.WaitFor([tag](const Message& m) { return m.code == dcTryRule && m.value == tag; });
  TTryResult result;
  EXPECT_TRUE(answer && Decode(answer->body, result));
  return result;
}

TEST_F(AlarmEngine, EditedRuleIsTriedOnTheRecentTrapsPerformingNothing) {
  const auto rule = SensorRule();
  Start({rule.get()});
  SensorTrap("alarm", 415);
  Advance(std::chrono::seconds(10));
  SensorTrap("alarm", 300, "Humidity");
  SensorTrap("alarm", 425);
  SensorTrap("normal", 200);
  const size_t eventsBefore = Occurrences(Log(), "Hot: Condition is valid");

  const auto draft = Draft();
  TTryResult result = Try(*client, 9, Encode(*draft));
  EXPECT_EQ(result.Code, tyDone);
  EXPECT_EQ(result.Tried, 4);
  EXPECT_EQ(result.Fired, 2);
  EXPECT_EQ(result.Reasons, "1 sensor name pattern, 1 range");
  ASSERT_EQ(result.Hits.size(), 2u);
  EXPECT_EQ(result.Hits[0].SensorName, "Temperature");
  EXPECT_EQ(result.Hits[0].Value, "41.5");
  EXPECT_EQ(result.Hits[0].IP, "127.0.0.1");
  EXPECT_EQ(result.Hits[0].Action, "to: ops@example.org; subject: Temperature at 41.5; body: ");
  EXPECT_EQ(result.Hits[1].Value, "42.5");
  EXPECT_LE(result.Hits[0].Time, result.Hits[1].Time);  // when they came, oldest first

  // With a de-duplication window, the second alarm is a repeat the draft would keep quiet.
  draft->Alarm.DedupWindow = 3600;
  result = Try(*client, 10, Encode(*draft));
  EXPECT_EQ(result.Fired, 1);
  EXPECT_EQ(result.Reasons,
            "1 sensor name pattern, 1 range, 1 repeat within the de-duplication window");
  // A disabled rule is tried for what it would catch once enabled.
  draft->Enabled = 0;
  EXPECT_EQ(Try(*client, 13, Encode(*draft)).Fired, 1);

  // Nothing ran and nothing was kept: no mail, no line of the draft, the live rule untouched.
  Barrier();
  EXPECT_EQ(Log().find("Draft"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Send e-mail processing"), std::string::npos);
  EXPECT_EQ(Occurrences(Log(), "Hot: Condition is valid"), eventsBefore);
  EXPECT_EQ(List().size(), 2u);  // the live rule's alarms only

  TRule watchdog(nullptr);
  watchdog.SetConditionType(ctValWD);
  EXPECT_EQ(Try(*client, 11, Encode(watchdog)).Code, tyNotTrapRule);
  EXPECT_EQ(Try(*client, 12, {1, 2, 3}).Code, tyBadRule);
}

TEST_F(AlarmEngine, OperatorsMayTryRulesAndOthersGetNoAnswer) {
  const auto rule = SensorRule();
  Start({rule.get()});
  {
    TIniFile settings(folder.File("Korvane2_srv.ini"));
    ASSERT_TRUE(WritePassword(settings, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
  }
  SensorTrap("alarm", 415);
  const auto draft = Draft();

  // Requests are handled in order: the alarm list answered after it shows the try dropped.
  TestClient stranger(Port());
  stranger.Announce();
  stranger.SendData(dcTryRule, 1, Encode(*draft));
  stranger.SendData(dcAlarmList, 0);
  ASSERT_TRUE(stranger.WaitForData(dcAlarmListEnd));
  for (const Message& message : stranger.Received()) {
    EXPECT_NE(message.code, dcTryRule);
  }

  TestClient watcher(Port());
  watcher.Announce();
  ASSERT_EQ(watcher.Login("watch-pw"), lrLoggedIn);
  EXPECT_EQ(Try(watcher, 2, Encode(*draft)).Fired, 1);
}

TEST_F(AlarmEngine, WithoutCaptureTheTryIsAnsweredSo) {
  const auto rule = SensorRule();
  Start({rule.get()}, "TrapCapture=0\n");
  SensorTrap("alarm", 415);
  const auto draft = Draft();
  const TTryResult result = Try(*client, 3, Encode(*draft));
  EXPECT_EQ(result.Code, tyNoCapture);
  EXPECT_EQ(result.Tried, 0);
}

}  // namespace
}  // namespace korvane::testing
