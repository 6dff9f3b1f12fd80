// Traps that never come, in virtual time: the engine runs on a manual clock with simulated
// boxes (korvane_devsim) that send their traps to it. The simulator loses traps, changes values
// without a trap and switches boxes off; the engine's silence watch and its polls must notice.
// Only the polls themselves (on loopback) take real time.
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm.h"
#include "alarmengine.h"
#include "alertcondition.h"
#include "childprocess.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "inifile.h"
#include "occurrences.h"
#include "outaction.h"
#include "passwd.h"
#include "records.h"
#include "ruledata.h"
#include "serviceprocess.h"
#include "simulatorprocess.h"
#include "trapbox.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

class Silence : public AlarmEngine {
 protected:
  // The engine with `settings`, and `count` boxes ("Rack 1" on 127.0.0.2, ...) each with a door
  // input and a temperature sensor (215, in range 10 to 30) that send their traps to it.
  // `beforeStart` sees the simulator before the engine starts (to name its ports in rules).
  void StartWithBoxes(int count, const std::string& settings,
                      const std::vector<const TRule*>& rules = {},
                      const std::function<void(const SimulatorProcess&)>& beforeStart = {}) {
    // The simulator first: the rules may name its web ports.
    UseTrapPort(FreePort(true));
    std::string text;
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i + 2);
      text += "[device]\nmodel = 24\nname = Rack " + std::to_string(i + 1) +
              "\nmac = 00:0a:59:00:00:0" + n + "\naddress = 127.0.0." + n +
              "\nport = 0\ninput = Door, 0\nsensor = 215, Temperature, 21.5, C, 10.0, 30.0\n";
    }
    WriteText(folder.File("devices.conf"), text);
    devices = std::make_unique<SimulatorProcess>(std::vector<std::string>{
        "--config", folder.File("devices.conf"), "--search-port", "0", "--no-coldstart",
        "--trap-target", "127.0.0.1:" + std::to_string(TrapPort())});
    ASSERT_TRUE(devices->Ready());
    if (beforeStart) {
      beforeStart(*devices);
    }
    Start(rules, settings);
  }

  // Runs a simulator command; it has taken effect once the simulator answers.
  void Sim(const std::string& command) {
    ASSERT_TRUE(devices->Command(command));
    ASSERT_FALSE(devices->Process().WaitForMatch(std::regex(R"(^(\S+ )?ok\b)")).empty()) << command;
  }

  // Box `n` (from 1) sends two traps (its door opens and closes); returns once the engine has
  // learned the box from them, and, with `setPort`, has been told the box's web port.
  void Learn(int n, bool setPort = true) {
    const std::string address = Address(n);
    Sim("input " + std::to_string(n) + " 1 1");
    Sim("input " + std::to_string(n) + " 1 0");
    binaryTraps_ += 2;
    WaitForTraps("BINARY", binaryTraps_);
    ASSERT_NE(Log().find("Box " + address + " learned from its first trap"), std::string::npos);
    if (!setPort) {
      return;
    }
    TTrapBox settings;
    settings.Address = address;
    settings.Silence = TTrapBox::kKeepSilence;
    settings.Port = devices->Devices()[static_cast<size_t>(n - 1)].WebPort;
    ASSERT_EQ(Request(dcBoxSet, settings).Code, arDone);
  }

  static std::string Address(int n) { return "127.0.0." + std::to_string(n + 1); }

  // The engine received `count` more traps of `kind` ("SENSOR", "BINARY", "COLDSTART").
  void WaitForTraps(const std::string& kind, size_t count) {
    ASSERT_TRUE(Eventually([&] { return Occurrences(Log(), kind + " TRAP received") >= count; }))
        << Log();
    Barrier();
  }

  // Waits until the log says `text` (what a poll found comes back in real time).
  ::testing::AssertionResult WaitForLog(const std::string& text) {
    const bool found = Eventually([&] { return Log().find(text) != std::string::npos; });
    Barrier();
    if (found) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no \"" << text << "\" in\n" << Log();
  }

  // The alarm table, read by the logged-in client: a reader that announced itself would start
  // the rule-list transfer, whose 100 ms timer would then fire before the next tick.
  std::vector<TAlarm> Table() {
    Barrier();
    const size_t from = client->Received().size();
    client->SendData(dcAlarmList, 0);
    std::vector<TAlarm> alarms;
    if (!client->WaitForData(dcAlarmListEnd)) {
      ADD_FAILURE() << "no end of the alarm list";
      return alarms;
    }
    for (size_t i = from; i < client->Received().size(); ++i) {
      TAlarm alarm;
      if (client->Received()[i].code == dcAlarmListed &&
          Decode(client->Received()[i].body, alarm)) {
        alarms.push_back(alarm);
      }
    }
    return alarms;
  }

  // The open or cleared alarms of `kind` (akRule: of rules), oldest first.
  std::vector<TAlarm> Alarms(int32_t kind) {
    std::vector<TAlarm> alarms = Table();
    std::erase_if(alarms, [kind](const TAlarm& alarm) { return alarm.Kind != kind; });
    return alarms;
  }

  // The boxes as the service lists them, by address.
  std::map<std::string, TTrapBox> Boxes() {
    Barrier();
    client->SendData(dcBoxList, 0);
    std::map<std::string, TTrapBox> boxes;
    const auto header = client->WaitForData(dcBoxList);
    if (!header) {
      ADD_FAILURE() << "no box list";
      return boxes;
    }
    for (int32_t i = 0; i < header->value; ++i) {
      TTrapBox box;
      const auto listed = client->WaitForData(dcBoxListed);
      if (!listed || !Decode(listed->body, box)) {
        ADD_FAILURE() << "box " << i << " missing";
        break;
      }
      boxes[box.Address] = box;
    }
    return boxes;
  }

  // The pop-ups of the service's own alarms so far.
  std::vector<std::string> OwnPopups() const { return Popups(0); }

  // What `korvanectl alarms args...` prints about the engine's alarms (read without a login).
  std::string CtlAlarms(std::vector<std::string> args = {}) {
    Barrier();
    args.insert(args.begin(), {KORVANECTL_BINARY, "alarms", "--config", folder.File("none.ini"),
                               "--socket", SocketPath()});
    const RunResult result = RunToEnd(args);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    return result.Out;
  }

  std::unique_ptr<SimulatorProcess> devices;

 private:
  size_t binaryTraps_ = 0;
};

// A box whose traps are lost while it answers polls: nothing before its silence time, then a
// poll and "trap path broken", which the next trap clears. The alarm, its pop-ups and the box
// list say so; the box and its state survive a restart.
TEST_F(Silence, ABoxWhoseTrapsAreLostRaisesTrapPathBrokenUntilTrapsFlowAgain) {
  StartWithBoxes(1, "TrapSilence=60\nPollConfirmAge=0\n");
  Learn(1);
  Sim("traps 1 off");
  Sim("sensor 1 215 41.0");  // lost
  Advance(59s);
  EXPECT_TRUE(Alarms(akTrapPath).empty()) << "polled before the box was silent for 60 s";
  EXPECT_EQ(Boxes()["127.0.0.2"].LastCheck, 0.0);

  Advance(2s);
  ASSERT_TRUE(
      WaitForLog("Box Rack 1 (127.0.0.2): trap path broken, no trap for 60 s while the "
                 "box answers polls"));
  std::vector<TAlarm> broken = Alarms(akTrapPath);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_TRUE(broken[0].IsOpen());
  EXPECT_EQ(broken[0].RuleID, 0);
  EXPECT_EQ(broken[0].RuleName, "trap path broken");
  EXPECT_EQ(broken[0].IP, "127.0.0.2");
  EXPECT_EQ(broken[0].DeviceName, "Rack 1");
  ASSERT_EQ(OwnPopups().size(), 1u);
  EXPECT_NE(OwnPopups()[0].find("Traps of Rack 1 (127.0.0.2) do not arrive"), std::string::npos)
      << OwnPopups()[0];
  TTrapBox box = Boxes()["127.0.0.2"];
  EXPECT_EQ(box.State, bsTrapPathBroken);
  EXPECT_EQ(box.CheckResult, "answered");
  EXPECT_EQ(box.SilenceInForce, 60);
  const std::string listed = CtlAlarms();
  EXPECT_NE(listed.find(" open   trap path broken  Rack 1 (127.0.0.2)"), std::string::npos)
      << listed;
  EXPECT_NE(CtlAlarms({"--json"})
                .find(R"("rule":0,"ruleName":"trap path broken","kind":"trap path broken")"),
            std::string::npos);

  // Still silent at the next check: the same alarm, seen again; no second pop-up.
  Advance(61s);
  ASSERT_TRUE(Eventually([&] { return Boxes()["127.0.0.2"].LastCheck > box.LastCheck; }));
  broken = Alarms(akTrapPath);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].Count, 2);
  EXPECT_EQ(OwnPopups().size(), 1u);

  Restart();  // the table and the boxes are read again; the silence starts afresh
  EXPECT_EQ(Boxes()["127.0.0.2"].State, bsTrapPathBroken);
  EXPECT_EQ(Boxes()["127.0.0.2"].Port, devices->Devices()[0].WebPort);

  Sim("traps 1 on");
  Sim("sensor 1 215 21.0");
  WaitForTraps("SENSOR", 1);
  broken = Alarms(akTrapPath);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_FALSE(broken[0].IsOpen());
  EXPECT_EQ(broken[0].ClearedBy, "trap");
  EXPECT_EQ(Boxes()["127.0.0.2"].State, bsOk);
  EXPECT_NE(Log().find("Box Rack 1 (127.0.0.2): traps arrive again"), std::string::npos) << Log();
}

// A box that is switched off answers no poll: "box unreachable". Back on with its traps still
// lost, it answers: the alarm becomes "trap path broken"; a trap ends that one.
TEST_F(Silence, ABoxSwitchedOffRaisesBoxUnreachable) {
  StartWithBoxes(1, "TrapSilence=60\nPollConfirmAge=0\n");
  Learn(1);
  Sim("power 1 off");
  Advance(61s);
  ASSERT_TRUE(
      WaitForLog("Box Rack 1 (127.0.0.2): box unreachable, no trap for 60 s and no answer: "
                 "Connection refused"));
  std::vector<TAlarm> unreachable = Alarms(akUnreachable);
  ASSERT_EQ(unreachable.size(), 1u);
  EXPECT_TRUE(unreachable[0].IsOpen());
  EXPECT_EQ(unreachable[0].RuleName, "box unreachable");
  EXPECT_EQ(unreachable[0].Value, "Connection refused");
  EXPECT_TRUE(Alarms(akTrapPath).empty());
  EXPECT_EQ(Boxes()["127.0.0.2"].State, bsUnreachable);

  Sim("traps 1 off");
  Sim("power 1 on");  // its cold start is lost
  Advance(61s);
  ASSERT_TRUE(WaitForLog("Box Rack 1 (127.0.0.2): trap path broken"));
  unreachable = Alarms(akUnreachable);
  ASSERT_EQ(unreachable.size(), 1u);
  EXPECT_FALSE(unreachable[0].IsOpen());
  EXPECT_EQ(unreachable[0].ClearedBy, "answer");
  ASSERT_EQ(Alarms(akTrapPath).size(), 1u);
  EXPECT_TRUE(Alarms(akTrapPath)[0].IsOpen());

  Sim("traps 1 on");
  Sim("coldstart 1");
  WaitForTraps("COLDSTART", 1);
  EXPECT_FALSE(Alarms(akTrapPath)[0].IsOpen());
  EXPECT_EQ(Boxes()["127.0.0.2"].State, bsOk);
}

// With the silence rule off for a box, its silence raises nothing and it is not polled; the
// other box, under the default, is.
TEST_F(Silence, ABoxWithTheSilenceRuleOffRaisesNothing) {
  StartWithBoxes(2, "TrapSilence=60\nPollConfirmAge=0\n");
  Learn(1);
  Learn(2);
  TTrapBox off;
  off.Address = "127.0.0.3";
  off.Silence = 0;
  off.Port = TTrapBox::kKeepPort;
  ASSERT_EQ(Request(dcBoxSet, off).Code, arDone);
  Sim("power 2 off");
  Sim("traps 1 off");
  Advance(61s);
  ASSERT_TRUE(WaitForLog("Box Rack 1 (127.0.0.2): trap path broken"));
  for (const TAlarm& alarm : Table()) {
    EXPECT_EQ(alarm.IP, "127.0.0.2") << alarm.RuleName;
  }
  const std::map<std::string, TTrapBox> boxes = Boxes();
  EXPECT_EQ(boxes.at("127.0.0.3").SilenceInForce, 0);
  EXPECT_EQ(boxes.at("127.0.0.3").LastCheck, 0.0) << "polled although its rule is off";
  EXPECT_EQ(boxes.at("127.0.0.3").State, bsOk);
}

// Polls read an open alarm's sensor or input once the alarm is a minute old: a lost clear trap
// is made good ("cleared by poll", with the rule's normal action), but an alarm younger than
// that is left to its own clear trap until a later poll.
TEST_F(Silence, ALostClearTrapIsClearedByPoll) {
  const auto hot = SensorRule();
  StartWithBoxes(1, "TrapSilence=0\nPollConfirmAge=60\n", {hot.get()});
  Learn(1);  // the door's alarm opens and clears
  Sim("sensor 1 215 41.0");
  WaitForTraps("SENSOR", 1);
  Advance(50s);
  Sim("input 1 1 1");
  WaitForTraps("BINARY", 3);
  Sim("sensor 1 215 21.0 notrap");
  Sim("input 1 1 0 notrap");
  const std::vector<TAlarm> open = Alarms(akRule);
  ASSERT_EQ(open.size(), 2u);
  const int32_t door = open[0].Source == "Door" ? open[0].ID : open[1].ID;
  const int32_t temperature = open[0].Source == "Door" ? open[1].ID : open[0].ID;

  Advance(9s);
  EXPECT_EQ(Boxes()["127.0.0.2"].LastCheck, 0.0) << "polled before the alarm was a minute old";
  Advance(2s);
  ASSERT_TRUE(WaitForLog("Hot: Alarm " + std::to_string(temperature) +
                         " cleared by poll: Temperature of 127.0.0.2 reads 21.0 C"));
  std::map<int32_t, TAlarm> alarms;
  for (const TAlarm& alarm : Alarms(akRule)) {
    alarms[alarm.ID] = alarm;
  }
  EXPECT_FALSE(alarms[temperature].IsOpen());
  EXPECT_EQ(alarms[temperature].ClearedBy, "poll");
  EXPECT_EQ(alarms[temperature].Value, "21.0");
  EXPECT_TRUE(alarms[door].IsOpen()) << "cleared at ten seconds old";
  const std::vector<std::string> popups = Popups(1);
  ASSERT_FALSE(popups.empty());
  EXPECT_EQ(popups.back(), "normal #" + std::to_string(temperature) + " x1");

  // The door's alarm is read again a minute after the last poll of its box.
  Advance(57s);
  EXPECT_TRUE(Alarms(akRule)[door == open[0].ID ? 0 : 1].IsOpen());
  Advance(2s);
  ASSERT_TRUE(WaitForLog("Hot: Alarm " + std::to_string(door) +
                         " cleared by poll: Door of 127.0.0.2 reads off"));
  EXPECT_EQ(Alarms(akRule)[door == open[0].ID ? 0 : 1].ClearedBy, "poll");
  const std::string listed = CtlAlarms({"--all"});
  EXPECT_EQ(Occurrences(listed, " cleared by poll "), 2u) << listed;
}

// A poll that shows an alarm state no trap told of raises the alarm ("raised by poll") and
// runs the action; an alarm state the traps told of is only confirmed (no repeat). A rule
// that lets polls check nothing keeps to its traps. The box is polled on the web port that a
// rule's relay action names for it. A disabled rule hears no poll.
TEST_F(Silence, ALostAlarmTrapIsRaisedByPoll) {
  const auto hot = SensorRule();
  auto trusting = SensorRule();
  trusting->ID = 2;
  trusting->Name = "Traps only";
  trusting->Alarm.PollConfirm = 0;
  trusting->SetActionType(atOut);
  auto& siren = dynamic_cast<TOutAction&>(trusting->Action());
  siren.IP = "127.0.0.2";
  siren.OutID = 151;
  auto disabled = SensorRule();
  disabled->ID = 3;
  disabled->Name = "Disabled";
  disabled->Enabled = 0;
  StartWithBoxes(1, "TrapSilence=0\nPollConfirmAge=60\n",
                 {hot.get(), trusting.get(), disabled.get()},
                 [&](const SimulatorProcess& sim) { siren.Port = sim.Devices()[0].WebPort; });
  Learn(1, false);
  Sim("input 1 1 1");
  WaitForTraps("BINARY", 3);
  Sim("sensor 1 215 41.0 notrap");
  Advance(61s);
  ASSERT_TRUE(WaitForLog("Hot: Alarm 3 raised by poll: Temperature of 127.0.0.2 reads 41.0 C"));
  const std::vector<TAlarm> alarms = Alarms(akRule);
  ASSERT_EQ(alarms.size(), 3u) << "the door of both rules, the temperature of one";
  for (const TAlarm& alarm : alarms) {
    EXPECT_TRUE(alarm.IsOpen()) << alarm.ID;
    EXPECT_EQ(alarm.Count, 1) << alarm.ID << ": a poll's confirmation is no repeat";
  }
  EXPECT_EQ(alarms[2].RuleID, 1);
  EXPECT_EQ(alarms[2].Source, "Temperature");
  EXPECT_EQ(alarms[2].RaisedBy, "poll");
  EXPECT_EQ(alarms[0].RaisedBy, "");
  const std::vector<std::string> popups = Popups(1);
  ASSERT_FALSE(popups.empty());
  EXPECT_EQ(popups.back(), "alarm #3 x1");
  EXPECT_EQ(Popups(2).size(), 3u) << "the door's open, close and open again; nothing by poll";
  EXPECT_TRUE(Popups(3).empty()) << "a disabled rule hears no poll";
  const std::string listed = CtlAlarms();
  EXPECT_NE(listed.find("\n3   open, raised by poll  1 Hot"), std::string::npos) << listed;
  EXPECT_EQ(Occurrences(listed, "raised by poll"), 1u) << listed;
}

// Boxes are the administrator's to set and forget; requests that cannot be carried out say why
// and change nothing. A box named by hand is watched from then on; forgetting a box ends its
// alarms.
TEST_F(Silence, BoxSettingsAreTheAdministratorsAndBadOnesChangeNothing) {
  Start({}, "TrapSilence=60\nPollConfirmAge=0\n");
  {
    TIniFile settings(folder.File("Korvane2_srv.ini"));
    ASSERT_TRUE(WritePassword(settings, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
  }
  TTrapBox byHand;
  byHand.Address = "127.0.0.9";
  byHand.Silence = TTrapBox::kKeepSilence;
  byHand.Port = FreePort();  // nothing listens there
  ASSERT_EQ(Request(dcBoxSet, byHand).Code, arDone);

  struct Bad {
    const char* address;
    int32_t silence;
    int32_t port;
    const char* why;
  };
  for (const Bad& bad : {Bad{"127.0.0.9", 30, TTrapBox::kKeepPort, "at least 60 seconds"},
                         Bad{"127.0.0.9", TTrapBox::kKeepSilence, 70000, "1 to 65535"},
                         Bad{"10.9.*", 0, TTrapBox::kKeepPort, "No box matches 10.9.*"},
                         Bad{"not an address", 0, TTrapBox::kKeepPort, "No box matches"}}) {
    TTrapBox request;
    request.Address = bad.address;
    request.Silence = bad.silence;
    request.Port = bad.port;
    const TAlarmResult result = Request(dcBoxSet, request);
    EXPECT_EQ(result.Code, arBadRequest) << bad.address << " " << bad.silence;
    EXPECT_NE(result.Text.find(bad.why), std::string::npos) << result.Text;
  }
  std::map<std::string, TTrapBox> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes["127.0.0.9"].Silence, TTrapBox::kDefaultSilence);
  EXPECT_EQ(boxes["127.0.0.9"].Port, byHand.Port);
  EXPECT_EQ(boxes["127.0.0.9"].LastTrap, 0.0);

  // An operator sees the boxes; its change is dropped without a word.
  TestClient op(Port());
  op.Announce();
  ASSERT_EQ(op.Login("watch-pw"), lrLoggedIn);
  TTrapBox off = byHand;
  off.Silence = 0;
  op.SendData(dcBoxSet, 5, Encode(off));
  op.SendData(dcBoxList, 0);
  const auto listed = op.WaitForData(dcBoxList);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->value, 1);
  for (const Message& message : op.Received()) {
    EXPECT_NE(message.code, dcAlarmResult);
  }
  EXPECT_EQ(Boxes()["127.0.0.9"].Silence, TTrapBox::kDefaultSilence);

  Advance(61s);
  ASSERT_TRUE(
      WaitForLog("Box 127.0.0.9: box unreachable, no trap in the 60 s since it was "
                 "named and no answer: Connection refused"));
  ASSERT_EQ(Alarms(akUnreachable).size(), 1u);
  EXPECT_TRUE(Alarms(akUnreachable)[0].IsOpen());

  TTrapBox forget;
  forget.Address = "127.0.0.*";
  const TAlarmResult forgotten = Request(dcBoxForget, forget);
  EXPECT_EQ(forgotten.Code, arDone);
  EXPECT_EQ(forgotten.Text, "1 box (127.0.0.*) forgotten");
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(Alarms(akUnreachable).size(), 1u);
  EXPECT_FALSE(Alarms(akUnreachable)[0].IsOpen());
  EXPECT_EQ(Alarms(akUnreachable)[0].ClearedBy, "box forgotten");
  EXPECT_EQ(Occurrences(ReadText(folder.File("Korvane2_srv.boxes.xml")), "<Box>"), 0u);
}

// Any sender can forge a trap: the boxes learned from traps are bounded, and what was not
// learned is counted in a line a minute.
TEST_F(Silence, BoxesLearnedFromTrapsAreBounded) {
  StartWithBoxes(2, "TrapSilence=60\nPollConfirmAge=0\nTrapBoxLimit=1\n");
  Learn(1);
  Sim("input 2 1 1");
  Sim("input 2 1 0");
  WaitForTraps("BINARY", 4);
  EXPECT_EQ(Boxes().size(), 1u);
  Advance(60s);
  EXPECT_TRUE(
      WaitForLog("Trap boxes: 2 traps from addresses not learned: the service knows 1 "
                 "box, the most its setting TrapBoxLimit allows"));
}

}  // namespace
}  // namespace korvane::testing
