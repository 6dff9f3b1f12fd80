// Alarms through the engine: traps sent by net-snmp's snmptrap raise, repeat and clear them;
// acknowledgements, mutes and escalations run in virtual time; requests are answered.
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarmack.h"
#include "alarmengine.h"
#include "alarmids.h"
#include "alarmmute.h"
#include "alertcondition.h"
#include "controlprotocol.h"
#include "devwdcondition.h"
#include "eventually.h"
#include "inifile.h"
#include "mutelist.h"
#include "occurrences.h"
#include "passwd.h"
#include "records.h"
#include "scratchfolder.h"
#include "simulatorprocess.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

using Texts = std::vector<std::string>;

double Seconds(TManualClock& clock) {
  return std::chrono::duration<double>(clock.WallNow().time_since_epoch()).count();
}

TAlarmAck Ack(std::vector<int32_t> ids, const std::string& comment, double until = 0.0) {
  TAlarmAck ack;
  ack.Ids = std::move(ids);
  ack.Comment = comment;
  ack.UntilClear = until == 0.0 ? 1 : 0;
  ack.Until = until;
  return ack;
}

TAlarmMute RuleMute(int32_t ruleId, double until) {
  TAlarmMute mute;
  mute.RuleID = ruleId;
  mute.Until = until;
  mute.Comment = "maintenance";
  return mute;
}

// An alarm and three repeats 5 s apart, then the normal trap: with a de-duplication window
// of a minute the action runs for the raise and the clear only; without one (as before
// alarms) for every trap. Either way the one alarm counts four events and keeps its clear
// time.
class Dedup : public AlarmEngine, public ::testing::WithParamInterface<int32_t> {};

TEST_P(Dedup, RepeatsInsideTheWindowRunNothing) {
  const int32_t window = GetParam();
  auto rule = SensorRule();
  rule->Alarm.DedupWindow = window;
  Start({rule.get()});
  SensorTrap("alarm");
  for (int repeat = 0; repeat < 3; ++repeat) {
    Advance(5s);
    SensorTrap("alarm", 356 + repeat);
  }
  Advance(5s);
  const double clearedAt = Seconds(clock);
  SensorTrap("normal", 250);

  const Texts expected = window > 0 ? Texts{"alarm #1 x1", "normal #1 x4"}
                                    : Texts{"alarm #1 x1", "alarm #1 x2", "alarm #1 x3",
                                            "alarm #1 x4", "normal #1 x4"};
  EXPECT_EQ(Popups(1), expected);
  const auto alarms = List();
  ASSERT_EQ(alarms.size(), 1u);
  const TAlarm& alarm = alarms.begin()->second;
  EXPECT_FALSE(alarm.IsOpen());
  EXPECT_EQ(alarm.Count, 4);
  EXPECT_EQ(alarm.Value, "25.0");
  EXPECT_EQ(alarm.Source, "Temperature");
  EXPECT_EQ(alarm.MAC, "00:0a:59:00:00:01");
  EXPECT_EQ(alarm.ClearedBy, "normal event");
  EXPECT_NEAR(alarm.ClearedAt, clearedAt, 0.001);
  EXPECT_NEAR(alarm.LastSeen - alarm.FirstSeen, 15.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Windows, Dedup, ::testing::Values(0, 60),
                         [](const auto& param) { return "Window" + std::to_string(param.param); });

// An acknowledgement until clear keeps repeats quiet and ends with the episode: the next raise
// is news again.
TEST_F(AlarmEngine, AnAcknowledgementUntilClearEndsWithTheAlarm) {
  const auto rule = SensorRule();
  Start({rule.get()});
  SensorTrap("alarm");
  const TAlarmResult answer = Request(dcAlarmAck, Ack({1}, "seen it"));
  EXPECT_EQ(answer.Code, arDone) << answer.Text;
  SensorTrap("alarm");
  SensorTrap("normal");
  auto alarm = List().at(1);
  EXPECT_EQ(alarm.AckBy, "administrator 127.0.0.1") << "the cleared alarm still shows who saw it";
  EXPECT_EQ(alarm.AckComment, "seen it");

  SensorTrap("alarm");
  EXPECT_EQ(Popups(1), (Texts{"alarm #1 x1", "normal #1 x2", "alarm #1 x1"}));
  alarm = List().at(1);
  EXPECT_TRUE(alarm.IsOpen());
  EXPECT_FALSE(alarm.IsAcknowledged());
}

// An acknowledgement with an expiry holds through clears and raises; once expired it holds
// nothing back and the alarm shows as unacknowledged.
TEST_F(AlarmEngine, AnExpiringAcknowledgementHoldsUntilItsTimeOnly) {
  const auto rule = SensorRule();
  Start({rule.get()});
  SensorTrap("alarm");
  const double expiry = Seconds(clock) + 3600;
  ASSERT_EQ(Request(dcAlarmAck, Ack({1}, "for an hour", expiry)).Code, arDone);
  SensorTrap("normal");
  Advance(10min, 10s);
  SensorTrap("alarm");
  EXPECT_EQ(Popups(1), (Texts{"alarm #1 x1", "normal #1 x1"})) << "the raise stayed quiet";
  EXPECT_TRUE(List().at(1).IsAcknowledged());

  Advance(50min - 1s, 10s);
  EXPECT_TRUE(List().at(1).IsAcknowledged()) << "a second before its end";
  Advance(1s);
  const TAlarm expired = List().at(1);
  EXPECT_FALSE(expired.IsAcknowledged());
  EXPECT_EQ(expired.Transition, alAckEnded);
  SensorTrap("alarm");
  EXPECT_EQ(Popups(1).back(), "alarm #1 x2") << "the expired acknowledgement holds nothing";
}

// The escalation action runs once when an alarm stays open and unacknowledged for the delay,
// with the alarm's macros; an alarm acknowledged before never escalates.
TEST_F(AlarmEngine, EscalationRunsOnceAfterTheDelayUnlessAcknowledged) {
  auto rule = SensorRule();
  rule->Alarm.EscalationDelay = 60;
  rule->Alarm.Escalation().AlarmPopupMsg = "escalated #%ALARM_ID% on %SENSORNAME% x%ALARM_COUNT%";
  Start({rule.get()});
  SensorTrap("alarm");
  SensorTrap("alarm", 400, "Humidity");
  ASSERT_EQ(Request(dcAlarmAck, Ack({2}, "")).Code, arDone);
  Advance(59s);
  EXPECT_EQ(Popups(1).size(), 2u) << "a second early";
  Advance(1s);
  EXPECT_TRUE(Eventually([&] { return Popups(1).size() == 3; }));
  EXPECT_EQ(Popups(1).back(), "escalated #1 on Temperature x1");
  Advance(5min, 10s);
  EXPECT_EQ(Popups(1).size(), 3u) << "once only without repeats";
  const auto alarms = List();
  EXPECT_EQ(alarms.at(1).Escalations, 1);
  EXPECT_EQ(alarms.at(2).Escalations, 0);
}

// While a rule is muted its traps run no action, yet its alarms open and close; the mute's
// end lets the escalation of an alarm still open go on.
TEST_F(AlarmEngine, AMuteRunsNoActionWhileTheTableChanges) {
  auto rule = SensorRule();
  rule->Alarm.EscalationDelay = 60;
  rule->Alarm.Escalation().AlarmPopupMsg = "escalated #%ALARM_ID%";
  Start({rule.get()});
  const TAlarmResult muted = Request(dcAlarmMute, RuleMute(1, Seconds(clock) + 600));
  ASSERT_EQ(muted.Code, arDone) << muted.Text;
  SensorTrap("alarm", 355, "Temperature");
  SensorTrap("normal", 250, "Temperature");
  SensorTrap("alarm", 400, "Humidity");
  const auto during = List();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_FALSE(during.at(1).IsOpen());
  EXPECT_TRUE(during.at(2).IsOpen());
  Advance(2min, 10s);
  EXPECT_TRUE(Popups(1).empty()) << "no action and no escalation while muted";
  EXPECT_TRUE(Eventually([&] { return Log().find("Hot: 3 actions muted") != std::string::npos; }))
      << Log();

  Advance(8min, 10s);
  EXPECT_TRUE(Eventually([&] { return Popups(1) == Texts{"escalated #2"}; }));
  EXPECT_TRUE(Log().find("Alarms: mute 1 of rule 1 ended") != std::string::npos) << Log();
  SensorTrap("normal", 250, "Humidity");
  EXPECT_EQ(Popups(1).back(), "normal #2 x1");
}

// The table follows the state the box reports, whatever the rule's filters let through: with
// Edge "alarm only" the normal trap still clears the alarm (running nothing), and an alarm
// trap outside the rule's range opens none.
TEST_F(AlarmEngine, TheBoxsStateOpensAndClearsWhateverTheFiltersRun) {
  auto rule = SensorRule();
  auto& condition = static_cast<TAlertCondition&>(rule->Condition());
  condition.Edge = 1;   // alarm only
  condition.Range = 2;  // above
  condition.RangeValue = 30.0;
  Start({rule.get()});
  SensorTrap("alarm", 290, "Cold");
  EXPECT_TRUE(List().empty()) << "below the range: no alarm of this rule";
  SensorTrap("alarm", 355);
  SensorTrap("normal", 250);
  EXPECT_EQ(Popups(1), Texts{"alarm #1 x1"});
  const TAlarm alarm = List().at(1);
  EXPECT_FALSE(alarm.IsOpen());
  EXPECT_EQ(alarm.ClearedBy, "normal event");
}

// An alarm without events clears itself after its rule's auto-clear time; a cleared alarm
// leaves the table after the retention time.
TEST_F(AlarmEngine, AutoClearAndRetentionInVirtualTime) {
  auto rule = SensorRule();
  rule->Alarm.AutoClear = 120;
  Start({rule.get()}, "AlarmRetention=600\n");
  SensorTrap("alarm");
  Advance(60s);
  SensorTrap("alarm");  // the time counts from the last alarm event
  Advance(119s);
  EXPECT_TRUE(List().at(1).IsOpen());
  Advance(1s);
  const TAlarm cleared = List().at(1);
  EXPECT_FALSE(cleared.IsOpen());
  EXPECT_EQ(cleared.ClearedBy, "auto-clear");
  EXPECT_EQ(Popups(1).size(), 2u) << "a clear without an event runs no action";
  Advance(599s, 10s);
  EXPECT_EQ(List().size(), 1u);
  Advance(1s);
  EXPECT_TRUE(List().empty());
}

// A full table makes room by dropping its oldest cleared alarm; with none cleared a new alarm
// is not kept, its action still runs, and the log says so once a minute.
TEST_F(AlarmEngine, AFullTableDropsTheOldestClearedAlarmOrKeepsNoNewOne) {
  const auto rule = SensorRule();
  Start({rule.get()}, "AlarmLimit=2\n");
  SensorTrap("alarm", 355, "A");
  SensorTrap("normal", 255, "A");
  SensorTrap("alarm", 355, "B");
  SensorTrap("alarm", 355, "C");
  auto alarms = List();
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_EQ(alarms.count(1), 0u) << "the cleared alarm A made room";
  SensorTrap("alarm", 355, "D");
  EXPECT_EQ(List().size(), 2u);
  EXPECT_EQ(Popups(1).back(), "alarm # x") << "D ran its action without an alarm";
  Advance(1s);
  EXPECT_TRUE(Eventually([&] {
    return Log().find("Alarms: the table is full (2 alarms, none cleared): 1 new alarm not kept") !=
           std::string::npos;
  })) << Log();
}

// Repeated escalation runs every delay until someone acknowledges.
TEST_F(AlarmEngine, RepeatedEscalationRunsEveryDelayUntilAcknowledged) {
  auto rule = SensorRule();
  rule->Alarm.EscalationDelay = 60;
  rule->Alarm.EscalationRepeat = 1;
  rule->Alarm.Escalation().AlarmPopupMsg = "escalated #%ALARM_ID% after %ALARM_AGE%";
  Start({rule.get()});
  SensorTrap("alarm");
  Advance(3min);
  EXPECT_TRUE(Eventually([&] { return Popups(1).size() == 4; }));
  EXPECT_EQ(Popups(1).back(), "escalated #1 after 0:03:00");
  ASSERT_EQ(Request(dcAlarmAck, Ack({1}, "")).Code, arDone);
  Advance(3min, 10s);
  EXPECT_EQ(Popups(1).size(), 4u);
  EXPECT_EQ(List().at(1).Escalations, 3);
}

// Each device of a device watchdog is an alarm of its own, raised and cleared as the watchdog
// confirms its state.
TEST_F(AlarmEngine, EachDeviceOfAWatchdogIsAnAlarmOfItsOwn) {
  const std::string config = folder.File("devices.conf");
  std::string text;
  for (const char* n : {"2", "3"}) {
    text += std::string("[device]\nmodel = 24\nname = Box ") + n + "\nmac = 00:0a:59:00:00:0" + n +
            "\naddress = 127.0.0." + n + "\nport = 0\nsensor = 215, Temperature, 21.5, C, 10, 30\n";
  }
  WriteText(config, text);
  SimulatorProcess devices({"--config", config, "--search-port", "0", "--no-coldstart"});
  ASSERT_TRUE(devices.Ready());
  TRule rule(nullptr);
  rule.ID = 1;
  rule.Name = "Boxes";
  rule.SetConditionType(ctDevWD);
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  for (const auto& device : devices.Devices()) {
    watchdog.DevList.AddItem(device.Address, device.WebPort, 0);
  }
  watchdog.Period = 1;  // 2 s
  watchdog.DelayValue = 0;
  watchdog.SensError = 1;
  rule.Action().AlarmPopupMsg = "#%ALARM_ID% %NEW_INV_LINE%";
  Start({&rule});
  const auto apply = [&](const std::string& command) {
    ASSERT_TRUE(devices.Command(command));
    ASSERT_FALSE(devices.Process().WaitForMatch(std::regex(R"(^(\S+ )?ok\b)")).empty());
  };
  // Polls every 2 s until `done` holds, 10 polls at most.
  const auto pollUntil = [&](const std::function<bool()>& done) {
    for (int poll = 0; poll < 10 && !done(); ++poll) {
      Advance(2s);
      Eventually(done, 1s);
    }
    return done();
  };

  apply("disconnect 2 215");
  ASSERT_TRUE(pollUntil([&] { return !Popups(1).empty(); }));
  const std::string box = devices.Endpoint(1);
  EXPECT_EQ(Popups(1), Texts{"#1 " + box + " (sensor)"});
  TAlarm alarm = List().at(1);
  EXPECT_EQ(alarm.Source, box);
  EXPECT_EQ(alarm.Value, "sensor");
  EXPECT_TRUE(alarm.IsOpen());

  apply("sensor 2 215 21.5");
  ASSERT_TRUE(pollUntil([&] { return Popups(1).size() == 2; }));
  alarm = List().at(1);
  EXPECT_FALSE(alarm.IsOpen());
  EXPECT_EQ(List().size(), 1u) << "the other box raised nothing";
}

// Requests that cannot be done are answered with the reason and change nothing.
TEST_F(AlarmEngine, BadRequestsGetClearErrorsAndChangeNothing) {
  const auto rule = SensorRule();
  Start({rule.get()});
  SensorTrap("alarm");
  const double now = Seconds(clock);
  TAlarmMute device;
  device.DevicePattern = "127.0.0.*";
  device.Until = 0.0;
  const struct {
    const char* what;
    int32_t code;
    const TPersist& record;
    int32_t result;
    const char* text;
  } cases[] = {
      {"unknown ID", dcAlarmAck, Ack({1, 9}, ""), arUnknownAlarm, "No alarm 9"},
      {"expiry in the past", dcAlarmAck, Ack({1}, "", now - 1), arExpiryPassed,
       "not in the future"},
      {"clear of an unknown ID", dcAlarmClear, TAlarmIds({7}), arUnknownAlarm, "No alarm 7"},
      {"mute without end", dcAlarmMute, device, arNoEnd, "needs an end in the future"},
      {"mute that ended", dcAlarmMute, RuleMute(1, now - 60), arNoEnd, "end in the future"},
      {"mute of no rule", dcAlarmMute, RuleMute(5, now + 60), arBadRequest, "No rule 5"},
      {"unmute of no mute", dcAlarmUnmute, TAlarmIds({3}), arUnknownMute, "No mute 3"},
      {"unreadable", dcAlarmAck, TAlarmIds({1}), arBadRequest, "could not be read"},
  };
  for (const auto& c : cases) {
    const TAlarmResult answer = Request(c.code, c.record);
    EXPECT_EQ(answer.Code, c.result) << c.what << ": " << answer.Text;
    EXPECT_NE(answer.Text.find(c.text), std::string::npos) << c.what << ": " << answer.Text;
  }
  const TAlarm alarm = List().at(1);
  EXPECT_TRUE(alarm.IsOpen());
  EXPECT_FALSE(alarm.IsAcknowledged());
  client->SendData(dcMuteList, 0);
  const auto mutes = client->WaitForData(dcMuteList);
  TMuteList list;
  ASSERT_TRUE(mutes && Decode(mutes->body, list));
  EXPECT_TRUE(list.Mutes.empty());
}

// A connection that has not logged in (the tray notifier today) sees the table and its
// changes but may not change it: its requests are dropped without an answer.
TEST_F(AlarmEngine, OnlyALoggedInConnectionChangesAlarms) {
  const auto rule = SensorRule();
  Start({rule.get()});
  SensorTrap("alarm");
  TestClient tray(Port());
  tray.Announce(2);
  tray.SendData(dcAlarmAck, 5, Encode(Ack({1}, "")));
  tray.SendData(dcAlarmList, 0);
  ASSERT_TRUE(tray.WaitForData(dcAlarmListEnd));
  for (const Message& message : tray.Received()) {
    EXPECT_NE(message.code, dcAlarmResult);
  }
  EXPECT_FALSE(List().at(1).IsAcknowledged());
  SensorTrap("normal");
  const auto pushed = tray.WaitForData(dcAlarmChanged);
  TAlarm alarm;
  ASSERT_TRUE(pushed && Decode(pushed->body, alarm));
  EXPECT_EQ(alarm.Transition, alCleared);
}

// Operators, several at once, acknowledge and clear alarms, and change nothing else: a rule
// they send is dropped unanswered, and their acknowledgement names them.
TEST_F(AlarmEngine, OperatorsHandleAlarmsAndNothingElse) {
  const auto rule = SensorRule();
  Start({rule.get()});
  {
    TIniFile settings(folder.File("Korvane2_srv.ini"));
    ASSERT_TRUE(WritePassword(settings, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
  }
  TestClient first(Port());
  TestClient second(Port());
  for (TestClient* op : {&first, &second}) {
    op->Announce();
    ASSERT_EQ(op->Login("watch-pw"), lrLoggedIn);
  }
  SensorTrap("alarm");
  SensorTrap("alarm", 300, "Humidity");

  first.SendData(dcAlarmAck, 7, Encode(Ack({1}, "on my way")));
  const auto acked =
      first.WaitFor([](const Message& m) { return m.code == dcAlarmResult && m.value == 7; });
  TAlarmResult result;
  ASSERT_TRUE(acked && Decode(acked->body, result));
  EXPECT_EQ(result.Code, arDone) << result.Text;

  TRule added(nullptr);
  added.Name = "By operator";
  second.SendData(dcRuleAdd, 0, Encode(added));
  second.SendData(dcAlarmClear, 8, Encode(TAlarmIds({2})));
  // The clear is answered; the rule add before it was dropped without a word.
  const auto cleared =
      second.WaitFor([](const Message& m) { return m.code == dcAlarmResult && m.value == 8; });
  ASSERT_TRUE(cleared && Decode(cleared->body, result));
  EXPECT_EQ(result.Code, arDone) << result.Text;
  for (const Message& message : second.Received()) {
    EXPECT_NE(message.code, dcRequestResult);
    EXPECT_NE(message.code, dcRuleAdd);
  }

  const auto alarms = List();
  EXPECT_EQ(alarms.at(1).AckBy, "operator 127.0.0.1");
  EXPECT_EQ(alarms.at(1).AckComment, "on my way");
  EXPECT_FALSE(alarms.at(2).IsOpen());
  EXPECT_EQ(alarms.at(2).ClearedBy, "operator 127.0.0.1");
}

}  // namespace
}  // namespace korvane::testing
