// The alarm table, its history and the mutes in the service's folder, through the real
// service process: what was answered or ticked survives a SIGKILL and a restart.
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alarm.h"
#include "alarmack.h"
#include "alarmmute.h"
#include "alarmresult.h"
#include "alertcondition.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "mutelist.h"
#include "occurrences.h"
#include "records.h"
#include "rule.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "snmptool.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

constexpr char kEnterprise[] = "1.3.6.1.4.1.32473";

// Builds the same snmptrap arguments as AlarmEngine::SensorTrap, with the value fixed at 355 and
// only the sensor and state varying.
std::string SensorTrap(const std::string& sensor, const std::string& state) {
  const auto oid = [](const char* tail) { return std::string(kEnterprise) + tail; };
  return "'' " + oid(".1.2.0.2") + " " + oid(".1.1.1.0") + " s 'Rack A' " + oid(".1.1.2.0") +
         " s 00:0a:59:00:00:01 " + oid(".1.1.6.0") + " s '" + sensor + "' " + oid(".1.1.7.0") +
         " i 355 " + oid(".1.1.8.0") + " s " + state + " " + oid(".1.1.9.0") + " s C " +
         oid(".1.1.10.0") + " s 215";
}

// Runs the service as a separate process, so a test can kill it with SIGKILL and start it again on
// the same folder.
class AlarmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    snmpState_ = service.Folder() + "/snmp";
    std::filesystem::create_directories(snmpState_);
    service.Start();
    Connect();
  }

  // Called again after each start, because the old connection ends with the process.
  void Connect() {
    admin = std::make_unique<TestClient>(service.ControlPort());
    admin->Announce();
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  }

  void Trap(const std::string& sensor, const std::string& state) {
    // Counted before sending, so the wait needs exactly one more received-trap line than the log
    // held before.
    const size_t before = Occurrences(service.Log(), "SENSOR TRAP received");
    ASSERT_EQ(RunSnmpTool(snmpState_, "snmptrap", "-v 2c -c public", service.TrapPort(),
                          SensorTrap(sensor, state)),
              0);
    ASSERT_TRUE(Eventually(
        [&] { return Occurrences(service.Log(), "SENSOR TRAP received") == before + 1; }));
  }

  // Tags requests the same way as AlarmEngine::Request, so only this request's answer is taken.
  TAlarmResult Request(int32_t code, const TPersist& record) {
    const int32_t tag = ++tag_;
    admin->SendData(code, tag, Encode(record));
    const auto answer = admin->WaitFor(
        [tag](const Message& m) { return m.code == dcAlarmResult && m.value == tag; });
    TAlarmResult result(-1, "(no answer)");
    if (answer) {
      Decode(answer->body, result);
    }
    return result;
  }

  std::map<int32_t, TAlarm> List() {
    TestClient reader(service.ControlPort());
    reader.Announce();
    reader.SendData(dcAlarmList, 0);
    std::map<int32_t, TAlarm> alarms;
    // EXPECT rather than ASSERT, so a missing end still returns whatever alarms arrived.
    EXPECT_TRUE(reader.WaitForData(dcAlarmListEnd));
    for (const Message& message : reader.Received()) {
      TAlarm alarm;
      if (message.code == dcAlarmListed && Decode(message.body, alarm)) {
        alarms[alarm.ID] = alarm;
      }
    }
    return alarms;
  }

  std::string File(const std::string& name) const { return service.Folder() + "/" + name; }

  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
  std::string snmpState_;
  int32_t tag_ = 0;
};

TEST_F(AlarmFiles, TableMutesAndHistorySurviveAKill) {
  TRule rule(nullptr);
  rule.Name = "Hot";
  static_cast<TAlertCondition&>(rule.Condition()).SensName = "*";
  // The rule is added over the control channel rather than written to a file; the Door alarm after
  // the restart shows it survived as well.
  admin->SendData(dcRuleAdd, 0, Encode(rule));
  ASSERT_TRUE(admin->WaitForData(dcRuleAdd));

  // Temperature opens alarm 1, and Humidity opens alarm 2 and then clears it, leaving one open
  // alarm and one cleared alarm.
  Trap("Temperature", "alarm");
  Trap("Humidity", "alarm");
  Trap("Humidity", "normal");
  // Raises and clears reach the table file at the next tick.
  ASSERT_TRUE(Eventually([&] {
    const std::string table = ReadText(File("Korvane2_srv.alarms.xml"));
    return table.find("<ID>2</ID>") != std::string::npos &&
           table.find("<ClearedBy>normal event</ClearedBy>") != std::string::npos;
  }));
  // An acknowledgement and a mute are on disk once answered: the kill follows at once.
  TAlarmAck ack;
  ack.Ids = {1};
  ack.Comment = "kept";
  ASSERT_EQ(Request(dcAlarmAck, ack).Code, arDone);
  TAlarmMute mute;
  mute.DevicePattern = "127.0.0.*";
  mute.Until = 4102444800.0;  // 2100
  ASSERT_EQ(Request(dcAlarmMute, mute).Code, arDone);
  // SIGKILL gives the service no chance to write on exit, so only what was already on disk can
  // survive.
  service.Stop(SIGKILL);
  ASSERT_FALSE(service.Running());

  service.Start();
  Connect();
  const auto alarms = List();
  ASSERT_EQ(alarms.size(), 2u);
  // Alarm 1 comes back still open and with its acknowledgement comment; alarm 2 comes back
  // cleared.
  EXPECT_TRUE(alarms.at(1).IsOpen());
  EXPECT_EQ(alarms.at(1).AckComment, "kept");
  EXPECT_FALSE(alarms.at(2).IsOpen());
  admin->SendData(dcMuteList, 0);
  const auto mutes = admin->WaitForData(dcMuteList);
  TMuteList list;
  ASSERT_TRUE(mutes && Decode(mutes->body, list));
  ASSERT_EQ(list.Mutes.size(), 1u);
  EXPECT_EQ(list.Mutes[0].DevicePattern, "127.0.0.*");

  // Numbers go on where they stopped.
  Trap("Door", "alarm");
  // Taking number 3 shows that the next ID was restored and did not restart at 1.
  ASSERT_TRUE(Eventually([&] { return List().count(3) == 1; }));

  // One JSON line per transition.
  const std::string history = ReadText(File("Korvane2_srv.history.jsonl"));
  EXPECT_EQ(Occurrences(history, R"("transition":"raised","alarm":{"id":)"), 2u) << history;
  EXPECT_EQ(Occurrences(history, R"("transition":"cleared","alarm")"), 1u) << history;
  EXPECT_EQ(Occurrences(history, R"("transition":"acknowledged","alarm")"), 1u) << history;
  EXPECT_EQ(Occurrences(history, R"("transition":"muted","mute":{"id":1,"device":"127.0.0.*")"), 1u)
      << history;
  size_t lines = 0;
  // Each step jumps to the character after the next newline, so the first character of every line
  // is checked and `lines` counts them.
  for (size_t at = 0; at < history.size(); at = history.find('\n', at) + 1, ++lines) {
    EXPECT_EQ(history[at], '{') << history;
  }
  // At least two raises, one clear, one acknowledgement and one mute.
  EXPECT_GE(lines, 5u);
}

}  // namespace
}  // namespace korvane::testing
