// Traps through the real service: sent by the snmptrap command and by the device simulator,
// logged, and firing the rules whose trap conditions match.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "devcondition.h"
#include "eventually.h"
#include "global.h"
#include "globalrequest.h"
#include "loopbacksocket.h"
#include "occurrences.h"
#include "records.h"
#include "rule.h"
#include "ruledata.h"
#include "serviceprocess.h"
#include "simulatorprocess.h"
#include "snmptool.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

constexpr char kEnterprise[] = "1.3.6.1.4.1.32473";

class Traps : public ::testing::Test {
 protected:
  void SetUp() override {
    snmpDir_ = service.Folder() + "/snmp";
    std::filesystem::create_directories(snmpDir_);
    service.Start();
    admin = std::make_unique<TestClient>(service.ControlPort());
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  }

  // Adds a rule and waits until the service announced it.
  void AddRule(TRule& rule) {
    rule.Action().AlarmPopupMsg = "%RULENAME%: %SENSORNAME% %VALUE% at %IP%";
    rule.Action().NormalPopupMsg = "%RULENAME% normal: %SENSORNAME% %VALUE%";
    admin->SendData(dcRuleAdd, 0, Encode(rule));
    ASSERT_TRUE(admin->WaitForData(dcRuleAdd));
  }

  // Changes rule number `id` to `rule` and waits until the service announced it.
  void ChangeRule(int32_t id, TRule& rule) {
    rule.Action().AlarmPopupMsg = "%RULENAME%: %SENSORNAME% %VALUE% at %IP%";
    admin->SendData(dcRuleChange, id, Encode(rule));
    ASSERT_TRUE(admin->WaitForData(dcRuleChange));
  }

  static std::unique_ptr<TRule> SensorRule(const std::string& name, const std::string& pattern) {
    auto rule = std::make_unique<TRule>(nullptr);
    rule->Name = name;
    static_cast<TAlertCondition&>(rule->Condition()).SensName = pattern;
    return rule;
  }

  // A device rule: fires on a cold start of a device whose address matches `address`.
  static std::unique_ptr<TRule> DeviceRule(const std::string& name, const std::string& address) {
    auto rule = std::make_unique<TRule>(nullptr);
    rule->Name = name;
    rule->SetConditionType(ctDevice);
    static_cast<TDevCondition&>(rule->Condition()).IP = address;
    return rule;
  }

  // The pop-up message of the next rule that fires.
  std::string NextPopup() {
    const auto event = admin->WaitForData(dcEvent);
    if (!event) {
      return "(no event)";
    }
    TRuleData data(0, 0);
    return Decode(event->body, data) ? data.Message : "(bad event)";
  }

  // Runs snmptrap against the service; it must neither read nor write the machine's files.
  void SnmpTrap(const std::string& version, const std::string& arguments) {
    ASSERT_EQ(Snmp("snmptrap", "-v " + version + " -c public", arguments), 0);
  }

  // Runs net-snmp's `tool` with `options` against the trap port; its exit status.
  int Snmp(const std::string& tool, const std::string& options, const std::string& arguments) {
    return RunSnmpTool(snmpDir_, tool, options, service.TrapPort(), arguments);
  }

  // Sets who may send traps, as korvanectl does, and waits until the receiver runs again.
  void SetTrapSecurity(const std::string& versions, const std::string& users) {
    TGlobal global;
    ASSERT_TRUE(ReadGlobal(*admin, global));
    global.TrapVersions = versions;
    global.TrapUsers = users;
    const size_t runs = Count("SNMP traps receiver is running");
    admin->SendData(dcGlobalSet, 0, Encode(global));
    ASSERT_TRUE(admin->WaitForData(dcGlobal));
    ASSERT_TRUE(Eventually([&] { return Count("SNMP traps receiver is running") > runs; }));
  }

  size_t Count(const std::string& text) { return Occurrences(service.Log(), text); }

  std::string Oid(const std::string& tail) const { return std::string(kEnterprise) + tail; }

  std::string SensorTrapArguments(const std::string& sensor, int tenths) const {
    return "'' " + Oid(".1.2.0.2") + " " + Oid(".1.1.1.0") + " s 'Rack A' " + Oid(".1.1.2.0") +
           " s 00:0a:59:00:00:01 " + Oid(".1.1.6.0") + " s '" + sensor + "' " + Oid(".1.1.7.0") +
           " i " + std::to_string(tenths) + " " + Oid(".1.1.8.0") + " s alarm " + Oid(".1.1.9.0") +
           " s C " + Oid(".1.1.10.0") + " s 215";
  }

  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
  std::string snmpDir_;
};

TEST_F(Traps, SensorTrapIsLoggedAndFiresTheMatchingRules) {
  const auto matching = SensorRule("Hot", "temp*");
  AddRule(*matching);
  const auto other = SensorRule("Humid", "humidity");
  AddRule(*other);

  SnmpTrap("2c", SensorTrapArguments("Temperature", -25));
  ASSERT_TRUE(service.WaitForLog(
      "SENSOR TRAP received: device: Rack A (127.0.0.1, 00:0a:59:00:00:01), name: "
      "Temperature, value: -2.5 C, status: alarm"));
  EXPECT_EQ(NextPopup(), "Hot: Temperature -2.5 at 127.0.0.1");
  EXPECT_TRUE(service.WaitForLog("Hot: Condition is valid"));
  EXPECT_EQ(service.Log().find("Humid: Condition is valid"), std::string::npos);
}

TEST_F(Traps, BinaryTrapPassesTheEdgeFilterOnItsValue) {
  TRule normalOnly(nullptr);
  normalOnly.Name = "Door closed";
  auto& condition = static_cast<TAlertCondition&>(normalOnly.Condition());
  condition.SensName = "door";
  condition.Edge = 2;
  AddRule(normalOnly);

  const std::string binary = "'' " + Oid(".1.2.0.1") + " " + Oid(".1.1.1.0") + " s Box " +
                             Oid(".1.1.2.0") + " s 00:0a:59:00:00:02 " + Oid(".1.1.3.0") +
                             " s Door " + Oid(".1.1.4.0") + " s ";
  SnmpTrap("2c", binary + "on " + Oid(".1.1.5.0") + " s alarm");
  SnmpTrap("2c", binary + "off " + Oid(".1.1.5.0") + " s normal");
  ASSERT_TRUE(service.WaitForLog(
      "BINARY TRAP received: device: Box (127.0.0.1, 00:0a:59:00:00:02), name: Door, value: "
      "off, status: normal"));
  EXPECT_EQ(NextPopup(), "Door closed normal: Door off");
  EXPECT_FALSE(admin->WaitForData(dcEvent, std::chrono::milliseconds(300)))
      << "the trap with value on must not fire";
}

TEST_F(Traps, ColdStartFiresDevicePowerUpRulesByAddress) {
  const auto any = DeviceRule("Any box", "");
  AddRule(*any);
  const auto elsewhere = DeviceRule("Elsewhere", "10.*");
  AddRule(*elsewhere);

  SnmpTrap("1", Oid(".1.2") + " 127.0.0.1 0 0 ''");  // the standard v1 cold start
  ASSERT_TRUE(service.WaitForLog("COLDSTART TRAP received: device: 127.0.0.1"));
  // No sensor name in a cold start: the macro leaves an empty place.
  EXPECT_EQ(NextPopup(), "Any box:  start at 127.0.0.1");
  EXPECT_TRUE(service.WaitForLog("Any box: Condition is valid"));
  EXPECT_EQ(service.Log().find("Elsewhere: Condition is valid"), std::string::npos);
}

// The engine offers a trap only to the rules that may match it: a changed rule is matched
// by its new pattern at its old place in the list, and a removed one not at all.
TEST_F(Traps, ChangedAndRemovedRulesAreMatchedByTheirNewPatterns) {
  const auto humid = SensorRule("First", "humid*");
  AddRule(*humid);  // rule 1
  const auto hot = SensorRule("Second", "temp*");
  AddRule(*hot);  // rule 2

  const auto nowHot = SensorRule("First", "TEMPERATURE");
  ChangeRule(1, *nowHot);
  SnmpTrap("2c", SensorTrapArguments("Temperature", 300));
  EXPECT_EQ(NextPopup(), "First: Temperature 30.0 at 127.0.0.1");
  EXPECT_EQ(NextPopup(), "Second: Temperature 30.0 at 127.0.0.1");

  admin->SendData(dcRuleRemove, 2);
  ASSERT_TRUE(admin->WaitForData(dcRuleRemove));
  const auto humidAgain = SensorRule("First", "humid*");
  ChangeRule(1, *humidAgain);
  const auto third = SensorRule("Third", "t?mp*");
  AddRule(*third);
  SnmpTrap("2c", SensorTrapArguments("Temperature", 310));
  EXPECT_EQ(NextPopup(), "Third: Temperature 31.0 at 127.0.0.1");
}

// A disabled rule evaluates nothing: a matching trap fires only the enabled rule after it
// (the witness that the disabled one was passed over), also once the service has restarted
// from its rules file; enabling it again makes it fire.
TEST_F(Traps, DisabledRuleFiresNothingAndStaysDisabledAfterARestart) {
  const auto disabled = SensorRule("Disabled", "temp*");
  disabled->Enabled = 0;
  AddRule(*disabled);  // rule 1
  const auto enabled = SensorRule("Enabled", "temp*");
  AddRule(*enabled);  // rule 2
  EXPECT_TRUE(service.WaitForLog("Disabled: New rule was created, disabled"));

  SnmpTrap("2c", SensorTrapArguments("Temperature", 300));
  EXPECT_EQ(NextPopup(), "Enabled: Temperature 30.0 at 127.0.0.1");

  admin.reset();
  ASSERT_EQ(service.Stop(), 0);
  service.Start();
  admin = std::make_unique<TestClient>(service.ControlPort());
  admin->Challenge();
  admin->Announce();  // the rule list comes to announced programs
  const auto announced = admin->WaitFor([](const Message& message) {
    return message.kind == mkData && message.code == dcRuleAdd && message.value == 1;
  });
  ASSERT_TRUE(announced);
  ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  TRule reloaded(nullptr);
  ASSERT_TRUE(Decode(announced->body, reloaded));
  EXPECT_EQ(reloaded.Enabled, 0);

  SnmpTrap("2c", SensorTrapArguments("Temperature", 310));
  EXPECT_EQ(NextPopup(), "Enabled: Temperature 31.0 at 127.0.0.1");
  EXPECT_EQ(Count("Disabled: Condition is valid"), 0u);

  reloaded.Enabled = 1;
  ChangeRule(1, reloaded);
  EXPECT_TRUE(service.WaitForLog("Disabled: Rule was enabled"));
  SnmpTrap("2c", SensorTrapArguments("Temperature", 320));
  EXPECT_EQ(NextPopup(), "Disabled: Temperature 32.0 at 127.0.0.1");
}

// SIGTERM while traps wait in the service's queue: the service stops at once, dropping
// them, and says how many it dropped.
TEST_F(Traps, StopWithTrapsQueuedIsPromptAndCountsTheDroppedTraps) {
  // Many matching rules make every trap slow to handle, so that traps queue up.
  for (int i = 0; i < 100; ++i) {
    const auto rule = SensorRule("Hot " + std::to_string(i), "temp*");
    AddRule(*rule);
  }
  // One trap as snmptrap encodes it, caught on a socket of the test's own.
  std::vector<uint8_t> packet(2048);
  {
    const LoopbackSocket catcher(SOCK_DGRAM);
    ASSERT_NE(catcher.Port(), 0);
    ASSERT_EQ(RunSnmpTool(snmpDir_, "snmptrap", "-v 2c -c public", catcher.Port(),
                          SensorTrapArguments("Temperature", 400)),
              0);
    const ssize_t size = ::recv(catcher.Fd(), packet.data(), packet.size(), 0);
    ASSERT_GT(size, 0);
    packet.resize(static_cast<size_t>(size));
  }

  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in serviceAddress = LoopbackAddress(service.TrapPort());
  constexpr int kSent = 3000;
  for (int i = 0; i < kSent; ++i) {
    ::sendto(sender, packet.data(), packet.size(), 0,
             reinterpret_cast<const sockaddr*>(&serviceAddress), sizeof serviceAddress);
  }
  ::close(sender);
  ASSERT_TRUE(service.WaitForLog("Hot 0: Condition is valid"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Stop(), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 3.0);

  const std::string log = service.Log();
  const std::string stopLine = "Service stopping: ";
  const size_t stopAt = log.find(stopLine);
  ASSERT_NE(stopAt, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  const long dropped = std::stol(log.substr(stopAt + stopLine.size()));
  EXPECT_EQ(log.find(" queued traps dropped", stopAt), log.find(' ', stopAt + stopLine.size()));
  const size_t handled = Count("SENSOR TRAP received");
  EXPECT_GT(dropped, 0);
  EXPECT_LE(handled + static_cast<size_t>(dropped), static_cast<size_t>(kSent));
  EXPECT_NE(log.find("SNMP traps receiver disabled"), std::string::npos);
}

// A v1 trap names its agent in a field any host can fill: a trap that claims to come from
// another device is that device's trap only if it was sent from there.
TEST_F(Traps, V1TrapClaimingAnotherAgentIsFromItsSource) {
  const auto any = DeviceRule("Any box", "");
  AddRule(*any);
  const auto claimed = DeviceRule("Claimed box", "127.0.0.9");
  AddRule(*claimed);

  SnmpTrap("1", Oid(".1.2") + " 127.0.0.9 0 0 ''");  // sent from 127.0.0.1
  ASSERT_TRUE(service.WaitForLog("COLDSTART TRAP received: device: 127.0.0.1"));
  EXPECT_EQ(NextPopup(), "Any box:  start at 127.0.0.1");
  EXPECT_EQ(service.Log().find("127.0.0.9"), std::string::npos);
  EXPECT_EQ(service.Log().find("Claimed box: Condition is valid"), std::string::npos);
}

// The simulator as the devices: it powers up, then a sensor leaves its range.
TEST_F(Traps, SimulatedDeviceTrapsFireRules) {
  const auto powerUp = DeviceRule("Power up", "127.0.0.*");
  AddRule(*powerUp);
  const auto hot = SensorRule("Too hot", "temp*");
  auto& alert = static_cast<TAlertCondition&>(hot->Condition());
  alert.Range = 2;
  alert.RangeValue = 35.0;
  AddRule(*hot);

  const std::string config = service.Folder() + "/devices.conf";
  std::ofstream(config) << "[device]\nmodel = 24\nname = Server room\nmac = 00:0a:59:00:00:07\n"
                           "address = 127.0.0.2\nport = 0\n"
                           "sensor = 215, Temperature, 23.5, C, 10.0, 30.0\n";
  SimulatorProcess simulator({"--config", config, "--trap-target",
                              "127.0.0.1:" + std::to_string(service.TrapPort()), "--search-port",
                              "0"});
  ASSERT_TRUE(simulator.Ready());

  EXPECT_TRUE(service.WaitForLog("COLDSTART TRAP received: device: 127.0.0.2"));
  EXPECT_EQ(NextPopup(), "Power up:  start at 127.0.0.2");

  ASSERT_TRUE(simulator.Command("sensor 1 215 41.5"));
  EXPECT_TRUE(service.WaitForLog("SENSOR TRAP received: device: Server room (127.0.0.2"));
  EXPECT_EQ(NextPopup(), "Too hot: Temperature 41.5 at 127.0.0.2");

  EXPECT_EQ(simulator.Exit(), 0);  // end of input stops the simulator
}

// SNMPv3: a trap of a configured user fires the rule like its v2c twin, an inform is
// answered, and refused messages are counted in summary lines, never a line each.
TEST_F(Traps, V3TrapsOfConfiguredUsersFireRulesAndRefusalsAreSummed) {
  SetTrapSecurity("v2c,v3", "box 0x80007ed904626f7831 SHA-256 authpass1 AES privpass1");
  EXPECT_TRUE(
      service.WaitForLog("SNMPv3 traps accepted from box (SHA-256, AES), informs for "
                         "engine ID 0x80007ed905"));
  auto rule = SensorRule("Hot", "temp*");
  AddRule(*rule);
  const std::string box = "-v 3 -e 0x80007ed904626f7831 -u box -l authPriv -a SHA-256 ";
  ASSERT_EQ(Snmp("snmptrap", box + "-A authpass1 -x AES -X privpass1",
                 SensorTrapArguments("Temperature", -25)),
            0);
  EXPECT_EQ(NextPopup(), "Hot: Temperature -2.5 at 127.0.0.1");

  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Snmp("snmptrap", box + "-A wrongpass1 -x AES -X privpass1",
                   SensorTrapArguments("Temperature", -30)),
              0);
  }
  SnmpTrap("1", Oid(".1.2") + " 127.0.0.1 0 0 ''");
  SnmpTrap("1", Oid(".1.2") + " 127.0.0.1 0 0 ''");
  // Summed once a second: the five may fall into one line or two.
  const auto refusedCount = [&] {
    const std::string log = service.Log();
    size_t total = 0;
    for (size_t at = log.find(" traps refused ("); at != std::string::npos;
         at = log.find(" traps refused (", at + 1)) {
      const size_t start = log.rfind(' ', at - 1) + 1;
      total += std::stoul(log.substr(start, at - start));
    }
    return total;
  };
  ASSERT_TRUE(Eventually([&] { return refusedCount() == 5; }));
  EXPECT_LE(Count(" traps refused ("), 2u);
  EXPECT_NE(service.Log().find("wrong digest"), std::string::npos);
  EXPECT_NE(service.Log().find("version not accepted"), std::string::npos);

  // snmpinform learns the service's engine ID, then waits for the answer.
  ASSERT_EQ(Snmp("snmpinform",
                 "-v 3 -r 1 -t 3 -u box -l authPriv -a SHA-256 -A authpass1 -x AES "
                 "-X privpass1",
                 SensorTrapArguments("Temperature", -40)),
            0);
  EXPECT_EQ(NextPopup(), "Hot: Temperature -4.0 at 127.0.0.1");
}

// The simulated box sends its traps as SNMPv3 authPriv under its own engine ID (format MAC).
TEST_F(Traps, SimulatedV3TrapsFireRulesOnlyForTheirUser) {
  SetTrapSecurity("v3", "korvane 0x80007ed903000a59000007 SHA-256 authpass1 AES privpass1");
  auto rule = SensorRule("Hot", "temp*");
  AddRule(*rule);
  const std::string config = service.Folder() + "/devices.conf";
  std::ofstream(config) << "[device]\nmodel = 24\nname = Server room\nmac = 00:0a:59:00:00:07\n"
                           "address = 127.0.0.2\nport = 0\n"
                           "sensor = 215, Temperature, 23.5, C, 10.0, 30.0\n"
                           "[device]\nmodel = 24\nname = Intruder\nmac = 00:0a:59:00:00:08\n"
                           "address = 127.0.0.3\nport = 0\n"
                           "sensor = 215, Temperature, 23.5, C, 10.0, 30.0\n";
  SimulatorProcess simulator({"--config", config, "--trap-target",
                              "127.0.0.1:" + std::to_string(service.TrapPort()), "--search-port",
                              "0", "--no-coldstart", "--trap-version", "3", "--v3-user", "korvane",
                              "--v3-auth", "SHA-256", "--v3-auth-key", "authpass1", "--v3-priv",
                              "AES", "--v3-priv-key", "privpass1"});
  ASSERT_TRUE(simulator.Ready());

  // The second box has the right keys but not the engine ID the user is configured for.
  ASSERT_TRUE(simulator.Command("sensor 2 215 45.0"));
  ASSERT_TRUE(simulator.Command("sensor 1 215 41.5"));
  EXPECT_EQ(NextPopup(), "Hot: Temperature 41.5 at 127.0.0.2");
  EXPECT_TRUE(service.WaitForLog("1 traps refused (1 unknown engine ID)"));
  EXPECT_EQ(service.Log().find("Intruder"), std::string::npos);
}

}  // namespace
}  // namespace korvane::testing
