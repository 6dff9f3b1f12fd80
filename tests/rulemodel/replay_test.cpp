// Rules run on trap events without acting: the conditions' verdicts, the replay's alarm table
// and what the actions say they would do.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "capturereplay.h"
#include "fakeruleowner.h"
#include "recordtypes.h"
#include "replay.h"
#include "rule.h"
#include "ruledata.h"
#include "trapencoder.h"
#include "usmkeys.h"
#include "v3message.h"

namespace korvane {
namespace {

using testing::FakeRuleOwner;

// A rule read from the rules-file form of its condition and action.
std::unique_ptr<TRule> Rule(int32_t id, int conditionType, int actionType,
                            const std::string& condition, const std::string& action,
                            const std::string& alarm = "") {
  // The name is always "rule <id>", so later expectations such as "rule 1" come from here; the
  // optional alarm element goes after Action, inside Rule.
  const std::string xml = "<Rule><ID>" + std::to_string(id) + "</ID><ConditionType>" +
                          std::to_string(conditionType) + "</ConditionType><ActionType>" +
                          std::to_string(actionType) + "</ActionType><Name>rule " +
                          std::to_string(id) + "</Name><Condition>" + condition +
                          "</Condition><Action>" + action + "</Action>" + alarm + "</Rule>";
  pugi::xml_document document;
  EXPECT_TRUE(document.load_string(xml.c_str())) << xml;
  int result = -1;
  // The rule has no owner, so it can be judged and described but cannot send anything; the reader
  // sets result to 0 when it accepts the element.
  auto rule = std::make_unique<TRule>(nullptr, document.child("Rule"), result);
  EXPECT_EQ(result, 0) << xml;
  return rule;
}

// With its defaults, the event passes every pattern of the `all` condition below. "Rack A" passing
// "rack*" shows that names match without regard to case.
std::unique_ptr<TRuleData> Sensor(const std::string& name, const std::string& value,
                                  const std::string& state = "alarm",
                                  const std::string& ip = "127.11.1.20") {
  auto event = std::make_unique<TRuleData>(esTrap, ekSensorTrap);
  event->SensorName = name;
  event->DeviceName = "Rack A";
  event->IP = ip;
  event->MAC = "00:1a:2b:3c:4d:5e";
  event->Value = value;
  event->State = state;
  event->Unit = "C";
  return event;
}

// A door trap has no unit. Its name "Door" matches "door" patterns but not "temp*".
std::unique_ptr<TRuleData> Binary(const std::string& value, const std::string& state) {
  auto event = std::make_unique<TRuleData>(esTrap, ekBinaryTrap);
  event->SensorName = "Door";
  event->DeviceName = "Rack A";
  event->IP = "127.11.1.20";
  event->MAC = "00:1a:2b:3c:4d:5e";
  event->Value = value;
  event->State = state;
  return event;
}

// A cold start carries only an address, a state and a value, with no sensor, device or MAC, so
// only IP patterns and the trap kind can decide it.
std::unique_ptr<TRuleData> ColdStart(const std::string& ip) {
  auto event = std::make_unique<TRuleData>(esTrap, ekColdStart);
  event->IP = ip;
  event->State = "alarm";
  event->Value = "start";
  return event;
}

// The verdict of an alert condition is the first filter that fails, and it agrees with what
// the condition does when it processes the trap.
TEST(TrapVerdict, FirstReasonAndAgreementWithProcess) {
  // Reported means the trap still reaches the rule. ActionWanted means the action would run, which
  // the loop expects exactly when the reason is trNone.
  struct Case {
    const char* condition;
    std::unique_ptr<TRuleData> event;
    TTrapVerdict::TReason reason;
    bool reported;
  };
  const std::string all =
      "<SensName>temp*</SensName><DevName>rack*</DevName><MAC>00:1a:*</MAC><IP>127.11.*</IP>";
  std::vector<Case> cases;
  // An empty condition has no pattern to match, so it is refused before any filter is tried.
  cases.push_back({"", Sensor("Temperature", "41.5"), TTrapVerdict::trNoPattern, false});
  // The filled condition turns down a cold start on kind before any name pattern is checked.
  cases.push_back({all.c_str(), ColdStart("127.11.1.20"), TTrapVerdict::trKind, false});
  cases.push_back({all.c_str(), Sensor("Humidity", "41.5"), TTrapVerdict::trSensorName, false});
  auto otherBox = Sensor("Temperature", "41.5");
  otherBox->DeviceName = "Hall";
  cases.push_back({all.c_str(), std::move(otherBox), TTrapVerdict::trDeviceName, false});
  auto otherMac = Sensor("Temperature", "41.5");
  otherMac->MAC = "00:ff:2b:3c:4d:5e";
  cases.push_back({all.c_str(), std::move(otherMac), TTrapVerdict::trMAC, false});
  cases.push_back(
      {all.c_str(), Sensor("Temperature", "41.5", "alarm", "10.0.0.1"), TTrapVerdict::trIP, false});
  cases.push_back({all.c_str(), Sensor("Temperature", "41.5"), TTrapVerdict::trNone, true});
  // Edge 1 (alarm only): a normal trap still reaches the rule, to close its alarm.
  cases.push_back({"<SensName>door</SensName><Edge>1</Edge>", Binary("off", "normal"),
                   TTrapVerdict::trEdge, true});
  // Range 2 (above 35): an alarm below it is no alarm of the rule; a normal one clears.
  const std::string above = all + "<Range>2</Range><RangeValue>35.0</RangeValue>";
  // The value 20.0 is below the 35.0 limit, so an alarm state is not this rule's alarm and is not
  // reported at all.
  cases.push_back({above.c_str(), Sensor("Temperature", "20.0"), TTrapVerdict::trRange, false});
  // The same value in the normal state is reported so the rule can clear, but it still runs no
  // action.
  cases.push_back(
      {above.c_str(), Sensor("Temperature", "20.0", "normal"), TTrapVerdict::trRange, true});
  const std::string never = all + "<Edge>0</Edge>";
  // Edge 0 refuses even a matching alarm from acting, yet the trap is still reported.
  cases.push_back({never.c_str(), Sensor("Temperature", "41.5"), TTrapVerdict::trEdge, true});

  for (const Case& c : cases) {
    const auto rule = Rule(1, ctAlert, atNone, c.condition, "<PopupEnable>1</PopupEnable>");
    const TTrapVerdict verdict = rule->Condition().Judge(*c.event);
    // A label for failures that joins the condition text and the sensor, because several cases
    // share a condition.
    const std::string name = std::string(c.condition) + " / " + c.event->SensorName;
    EXPECT_EQ(verdict.Reason, c.reason) << name;
    EXPECT_EQ(verdict.Reported, c.reported) << name;
    EXPECT_EQ(verdict.ActionWanted, c.reason == TTrapVerdict::trNone) << name;

    // The same rule in an engine without an alarm table fires exactly when the action is wanted.
    FakeRuleOwner owner;
    // The judged rule has no owner, so a second rule with an owner is read from the first one's
    // bytes; the owner records whatever it would send.
    TRule live(&owner);
    const std::vector<uint8_t> record = rule->Bytes();
    ASSERT_GT(live.ReadBinary(record.data(), static_cast<int>(record.size())), 0);
    live.Condition().Process(*c.event);
    // Process and Judge must agree: a send happens exactly when the verdict wants the action.
    EXPECT_EQ(!owner.sent.empty(), verdict.ActionWanted) << name;
  }

  const auto power = Rule(2, ctDevice, atNone, "<IP>127.11.1.*</IP>", "");
  EXPECT_EQ(power->Condition().Judge(*ColdStart("127.11.1.7")).Reason, TTrapVerdict::trNone);
  EXPECT_EQ(power->Condition().Judge(*ColdStart("127.12.1.7")).Reason, TTrapVerdict::trIP);
  EXPECT_EQ(power->Condition().Judge(*Sensor("Temperature", "1")).Reason, TTrapVerdict::trKind);
  // A watchdog rule is not a trap rule at all, so it stops before any kind or pattern check.
  const auto watchdog = Rule(3, ctDevWD, atNone, "", "");
  EXPECT_EQ(watchdog->Condition().Judge(*ColdStart("127.11.1.7")).Reason,
            TTrapVerdict::trNotTrapRule);
}

// What the actions would do, every text expanded for the event as the action expands it.
TEST(ActionDescribe, TextsOfEachActionWithMacrosExpanded) {
  // Each texts value is the list of label and text pairs that Describe must return, in that order.
  struct Case {
    int actionType;
    std::string action;
    TActionTexts texts;
  } cases[] = {
      {atEmail,
       "<PopupEnable>1</PopupEnable><AlarmPopupMsg>%RULENAME%: %SENSORNAME% %VALUE%</AlarmPopupMsg>"
       "<To>ops@example.org</To><Cc>boss@example.org</Cc><Subj>Hot %IP%</Subj>"
       "<Body>%SENSORNAME% is %VALUE%\nalarm %ALARM_ID%</Body>",
       {{"pop-up", "rule 1: Temperature 41.5"},
        {"to", "ops@example.org"},
        {"cc", "boss@example.org"},
        {"subject", "Hot 127.11.1.20"},
        {"body", "Temperature is 41.5\nalarm 7"}}},
      {atLocalSMS,
       "<PopupEnable>0</PopupEnable><Number1>+100</Number1><Number3>+300</Number3>"
       "<Text>%SENSORNAME% %STATE%</Text>",
       {{"numbers", "+100, +300"}, {"text", "Temperature alarm"}}},
      {atOut,
       "<PopupEnable>0</PopupEnable><IP>%IP%</IP><Port>8080</Port><OutID>152</OutID>"
       "<OutValue>3</OutValue>",
       {{"device", "127.11.1.20:8080"}, {"output", "152"}, {"state", "off"}}},
      {atRun,
       "<PopupEnable>0</PopupEnable><Cmd>/usr/local/bin/page</Cmd><Params>%IP% now</Params>",
       {{"program", "/usr/local/bin/page"}, {"parameters", "%IP% now"}}},
      {atSound,
       "<PopupEnable>0</PopupEnable><Sound>/usr/share/sounds/a.wav</Sound>",
       {{"sound", "/usr/share/sounds/a.wav"}}},
      {atShutdown,
       "<PopupEnable>0</PopupEnable>",
       {{"program", "shutdown (beside the service)"}, {"parameters", "-l 0"}}},
  };
  for (const Case& c : cases) {
    // All cases share the same alert condition, so only the action type and its settings change
    // the texts.
    const auto rule = Rule(1, ctAlert, c.actionType, "<SensName>temp*</SensName>", c.action);
    auto event = Sensor("Temperature", "41.5");
    // %RULENAME% and %ALARM_ID% expand from the event, so the event gets the rule's name and alarm
    // 7 before Describe runs.
    event->RuleName = rule->Name;
    event->Alarm.ID = 7;
    EXPECT_EQ(rule->Action().Describe(*event), c.texts) << c.action;
  }
}

class ReplayTest : public ::testing::Test {
 protected:
  // The rules that fire on `event` at `time`, as "id:change" ("3:raised", "5:").
  std::vector<std::string> Fired(TReplay& replay, std::unique_ptr<TRuleData> event, double time) {
    std::vector<std::string> fired;
    for (const TReplay::TFiring& firing : replay.Offer(*event, time).Fired) {
      fired.push_back(std::to_string(firing.Rule->ID) + ":" +
                      TReplayAlarms::ChangeText(firing.Change));
    }
    return fired;
  }
  using List = std::vector<std::string>;
};

TEST_F(ReplayTest, RulesFireInListOrderAndTheOthersSayWhyNot) {
  const auto hot = Rule(4, ctAlert, atNone, "<SensName>temp*</SensName>", "");
  const auto door = Rule(2, ctAlert, atNone, "<SensName>door</SensName><Edge>1</Edge>", "");
  const auto power = Rule(9, ctDevice, atNone, "<IP>127.11.*</IP>", "");
  const auto any = Rule(1, ctAlert, atNone, "<IP>127.11.1.20</IP>", "");
  const auto watchdog = Rule(5, ctValWD, atNone, "", "");
  // A disabled rule sees no trap, as in the service, whatever its patterns would say.
  auto disabled = Rule(6, ctAlert, atNone, "<SensName>temp*</SensName>", "");
  disabled->Enabled = 0;
  // The value watchdog is counted apart from the five trap rules. The disabled rule still counts
  // as a trap rule.
  TReplay replay({hot.get(), door.get(), power.get(), any.get(), watchdog.get(), disabled.get()});
  EXPECT_EQ(replay.TrapRules(), 5u);
  EXPECT_EQ(replay.OtherRules(), 1u);

  auto event = Sensor("Temperature", "41.5");
  // The trap is offered at 1000 s of trap time; the same time is used to check the stamp below.
  const TReplay::TOutcome outcome = replay.Offer(*event, 1000.0);
  // Firings keep list order, so hot (ID 4) comes before any (ID 1) whatever their IDs. Only trap
  // rules show up as missed; the watchdog is in neither list.
  ASSERT_EQ(outcome.Fired.size(), 2u);
  EXPECT_EQ(outcome.Fired[0].Rule, hot.get());
  EXPECT_EQ(outcome.Fired[1].Rule, any.get());
  ASSERT_EQ(outcome.Missed.size(), 3u);
  EXPECT_EQ(outcome.Missed[0].Rule, door.get());
  EXPECT_EQ(outcome.Missed[0].Reason, TTrapVerdict::trSensorName);
  EXPECT_EQ(outcome.Missed[1].Rule, power.get());
  EXPECT_EQ(outcome.Missed[1].Reason, TTrapVerdict::trKind);
  EXPECT_EQ(outcome.Missed[2].Rule, disabled.get());
  EXPECT_EQ(outcome.Missed[2].Reason, TTrapVerdict::trDisabled);
  // The event is stamped as the action base stamps it, with the trap's own time.
  EXPECT_EQ(event->RuleName, "rule 1");
  // Trap time in seconds becomes a day count: 1000 s adds 1000 / 86400 days to 25569.
  EXPECT_DOUBLE_EQ(event->Time, 25569.0 + 1000.0 / 86400.0);

  // Edge 1 keeps the door rule's action back on a normal trap; the address rule fires.
  auto closing = Binary("off", "normal");
  // Hot misses on sensor name, door on edge, power on kind, and disabled on being disabled, so the
  // door rule is the second of four missed rules.
  const auto doorOutcome = replay.Offer(*closing, 1001.0);
  ASSERT_EQ(doorOutcome.Fired.size(), 1u);
  EXPECT_EQ(doorOutcome.Fired[0].Rule, any.get());
  ASSERT_EQ(doorOutcome.Missed.size(), 4u);
  EXPECT_EQ(doorOutcome.Missed[1].Rule, door.get());
  EXPECT_EQ(doorOutcome.Missed[1].Reason, TTrapVerdict::trEdge);
}

// Rule 1 holds back repeats for 60 s and clears itself after 300 s without an alarm event. Rule 2
// has neither setting and acts on every alarm event.
TEST_F(ReplayTest, AlarmsDeduplicateClearAndAutoClearByTheTrapsTimes) {
  const auto dedup = Rule(1, ctAlert, atNone, "<SensName>temp*</SensName>", "",
                          "<Alarm><DedupWindow>60</DedupWindow><AutoClear>300</AutoClear></Alarm>");
  const auto plain = Rule(2, ctAlert, atNone, "<SensName>temp*</SensName>", "");
  TReplay replay({dedup.get(), plain.get()});
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "41"), 0), (List{"1:raised", "2:raised"}));
  // Inside the window the repeat runs nothing for rule 1; rule 2 has no window.
  auto repeat = Sensor("Temperature", "42");
  // At 30 s rule 1 ran 30 s ago, so the repeat is missed with reason trRepeat. It is still counted
  // as a repeat of the open alarm.
  const auto inWindow = replay.Offer(*repeat, 30);
  ASSERT_EQ(inWindow.Missed.size(), 1u);
  EXPECT_EQ(inWindow.Missed[0].Reason, TTrapVerdict::trRepeat);
  EXPECT_EQ(inWindow.Missed[0].Change, TReplayAlarms::acRepeated);
  // At 59 s, 59 - 0 is still inside the 60 s window. At 61 s, 61 - 0 is past it and rule 1 runs
  // again. The window is counted from when the action last ran, not from the last repeat at 59 s.
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "43"), 59), (List{"2:repeated"}));
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "44"), 61), (List{"1:repeated", "2:repeated"}));
  // Another sensor of the box is an alarm of its own.
  EXPECT_EQ(Fired(replay, Sensor("Temperature 2", "44"), 62), (List{"1:raised", "2:raised"}));
  // The normal state clears and runs the action; the next alarm is a new one.
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "20", "normal"), 70),
            (List{"1:cleared", "2:cleared"}));
  auto again = Sensor("Temperature", "45");
  // After the clear at 70 s, the alarm at 71 s opens a new one. Alarm IDs are handed out across
  // rules and sensors in the order alarms open.
  const auto reopened = replay.Offer(*again, 71);
  ASSERT_EQ(reopened.Fired.size(), 2u);
  EXPECT_EQ(reopened.Fired[0].Change, TReplayAlarms::acRaised);
  EXPECT_EQ(reopened.Fired[0].AlarmId, 5);  // 1 and 2, 3 and 4 for the second sensor
  // Both firings stamp the event, so it carries the alarm ID of the last one, rule 2's.
  EXPECT_EQ(again->Alarm.ID, reopened.Fired[1].AlarmId);
  // 300 s without an alarm event: rule 1's alarm cleared itself, so this one is new.
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "46"), 371), (List{"1:raised", "2:repeated"}));
}

// Passing false turns off alarm tracking: the dedup window is ignored, and each firing reports an
// empty change.
TEST_F(ReplayTest, WithoutAlarmTrackingEveryWantedEventRuns) {
  const auto dedup = Rule(1, ctAlert, atNone, "<SensName>temp*</SensName>", "",
                          "<Alarm><DedupWindow>60</DedupWindow></Alarm>");
  TReplay replay({dedup.get()}, false);
  // The same alarm 1 s apart runs both times, where tracking would have held the second back.
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "41"), 0), (List{"1:"}));
  EXPECT_EQ(Fired(replay, Sensor("Temperature", "41"), 1), (List{"1:"}));
}

// Captured datagrams through the receiver's gate: what each one is, and the traps replayed.
class CaptureReplayTest : public ::testing::Test {
 protected:
  // Builds a v2c trap from a sensor name, an integer 415 and a state. The receiver is expected to
  // turn the integer into the value "41.5".
  static std::string V2Trap(const std::string& community, const std::string& sensor) {
    sim::TTrapPdu pdu;
    pdu.Community = community;
    pdu.TrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0, 2};
    pdu.Varbinds = {{{1, 3, 6, 1, 4, 1, 32473, 1, 1, 6, 0}, false, 0, sensor},
                    {{1, 3, 6, 1, 4, 1, 32473, 1, 1, 7, 0}, true, 415, ""},
                    {{1, 3, 6, 1, 4, 1, 32473, 1, 1, 8, 0}, false, 0, "alarm"}};
    const auto bytes = sim::EncodeTrap(pdu);
    return std::string(bytes.begin(), bytes.end());
  }

  TCaptureReplay::TResult Replay(TCaptureReplay& capture, const std::string& bytes, double time) {
    // The datagram is captured at `time` from the fixed sender address and port 40000. The event's
    // IP is expected to be that sender's address, since the trap body carries none.
    return capture.Replay({time, 0x7F000001, 40000, bytes});
  }

  std::unique_ptr<TRule> rule_ = Rule(1, ctAlert, atNone, "<SensName>temp*</SensName>", "");
  // replay_ keeps a pointer to rule_, so rule_ must be declared first and built before it.
  TReplay replay_{{rule_.get()}};
};

TEST_F(CaptureReplayTest, EachDatagramIsWhatTheReceiverMadeOfIt) {
  velmarapi::TTrapSecurity security;
  security.Community = "secret";
  security.Versions = velmarapi::kTrapV2c | velmarapi::kTrapV3;
  security.EngineId = {0x80, 0x00, 0x7e, 0xd9, 0x04, 't', 'e', 's', 't'};
  // The gate accepts v2c and v3 with the community "secret"; v1 is not among the allowed versions.
  TCaptureReplay capture(security, replay_);
  using TOutcome = velmarapi::TTrapGate::TOutcome;

  // A datagram the gate accepts is decoded into an event and offered to the replay, so the
  // temperature rule fires once.
  const auto trap = Replay(capture, V2Trap("secret", "Temperature"), 1.0);
  ASSERT_EQ(trap.Status, TOutcome::Trap);
  EXPECT_EQ(trap.Version, 1);
  ASSERT_NE(trap.Event, nullptr);
  EXPECT_EQ(trap.Event->IP, "127.0.0.1");
  EXPECT_EQ(trap.Event->Value, "41.5");
  EXPECT_EQ(trap.Outcome.Fired.size(), 1u);

  // A wrong community is refused before anything reaches the rules.
  const auto community = Replay(capture, V2Trap("public", "Temperature"), 2.0);
  EXPECT_EQ(community.Status, TOutcome::Refused);
  EXPECT_EQ(community.Refusal, velmarapi::TTrapRefusal::Community);
  EXPECT_TRUE(community.Outcome.Fired.empty());

  sim::TTrapPdu v1;
  v1.V1 = true;
  v1.Community = "secret";
  v1.Generic = 0;  // a cold start
  const auto v1Bytes = sim::EncodeTrap(v1);
  // A well-formed v1 trap with the right community is still refused on version, because v1 is not
  // allowed.
  const auto version = Replay(capture, std::string(v1Bytes.begin(), v1Bytes.end()), 3.0);
  EXPECT_EQ(version.Status, TOutcome::Refused);
  EXPECT_EQ(version.Refusal, velmarapi::TTrapRefusal::Version);

  // Bytes that do not decode as SNMP are classed apart from refused traps. So is a valid trap
  // whose OID the gate does not take as a device trap.
  EXPECT_EQ(Replay(capture, "not snmp at all", 4.0).Status, TOutcome::NotSnmp);
  sim::TTrapPdu foreign;
  foreign.Community = "secret";
  foreign.TrapOid = {1, 3, 6, 1, 4, 1, 9, 9, 1};
  const auto foreignBytes = sim::EncodeTrap(foreign);
  EXPECT_EQ(Replay(capture, std::string(foreignBytes.begin(), foreignBytes.end()), 5.0).Status,
            TOutcome::NotDeviceTrap);
}

TEST_F(CaptureReplayTest, SnmpV3TrapsAreReadWithTheUsersOfTheSettings) {
  sim::TV3User user{"rack1",
                    {0x80, 0x00, 0x7e, 0xd9, 0x03, 0, 0x0a, 0x59, 0, 0, 1},
                    sim::TAuthProtocol::Sha256,
                    "authpass1",
                    sim::TPrivProtocol::Aes128,
                    "privpass1"};
  sim::TTrapPdu pdu;
  pdu.TrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0, 2};
  pdu.Varbinds = {{{1, 3, 6, 1, 4, 1, 32473, 1, 1, 6, 0}, false, 0, "Temperature"},
                  {{1, 3, 6, 1, 4, 1, 32473, 1, 1, 7, 0}, true, 415, ""}};
  sim::TV3Message message;
  message.EngineId = user.EngineId;
  message.EngineTime = 100;
  message.UserName = user.Name;
  message.Auth = user.Auth;
  message.Priv = user.Priv;
  // The sender's keys come from the user's passwords and engine ID. The gate has to derive the
  // same keys from the settings' user entry to read the message.
  message.Keys = sim::TUsmKeys::For(user, user.EngineId);
  message.Salt = 7;
  const auto bytes = message.Encode(sim::EncodeTrapPdu(pdu));
  const std::string datagram(bytes.begin(), bytes.end());

  velmarapi::TTrapSecurity security;
  security.EngineId = {0x80, 0x00, 0x7e, 0xd9, 0x04, 't', 'e', 's', 't'};
  security.Users.push_back({user.Name, user.EngineId, velmarapi::TUsmAuth::Sha256, "authpass1",
                            velmarapi::TUsmPriv::Aes128, "privpass1"});
  {
    // Each TCaptureReplay is built from the settings as they stand, so the wrong password below
    // needs a capture of its own.
    TCaptureReplay capture(security, replay_);
    const auto trap = Replay(capture, datagram, 1.0);
    ASSERT_EQ(trap.Status, velmarapi::TTrapGate::TOutcome::Trap);
    EXPECT_EQ(trap.Version, 3);
    EXPECT_EQ(trap.Outcome.Fired.size(), 1u);
  }
  // Only the authentication password changes, so the refusal is on authentication.
  security.Users[0].AuthKey = "wrongpass";
  TCaptureReplay wrongKey(security, replay_);
  const auto refused = Replay(wrongKey, datagram, 2.0);
  EXPECT_EQ(refused.Status, velmarapi::TTrapGate::TOutcome::Refused);
  EXPECT_EQ(refused.Refusal, velmarapi::TTrapRefusal::Authentication);
}

}  // namespace
}  // namespace korvane
