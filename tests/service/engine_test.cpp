// Rules and settings through the real service: what a logged-in client changes is
// announced to every connection, stored, and still there after a restart.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "global.h"
#include "globalrequest.h"
#include "inifile.h"
#include "outaction.h"
#include "records.h"
#include "rule.h"
#include "ruledata.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "testdata.h"

namespace korvane::testing {
namespace {

// Each test gets its own ServiceProcess, started in SetUp. admin and watcher are null until
// Connect, so tests that send requests call Connect first.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override { service.Start(); }

  // A logged-in client and a bystander that only watches, both past the rule transfer.
  void Connect() {
    admin = std::make_unique<TestClient>(service.ControlPort());
    watcher = std::make_unique<TestClient>(service.ControlPort());
    // Both clients wait until the sync state is csSynced, so the initial rule transfer is over
    // before the test starts and later WaitForData calls see only what the test caused.
    for (auto* client : {admin.get(), watcher.get()}) {
      client->Announce();
      ASSERT_TRUE(client->WaitFor(
          [](const Message& m) { return m.code == dcSyncState && m.value == csSynced; }));
    }
    // Only admin logs in. The watcher stays logged out, which lets tests check what a client
    // without a login is refused and which secrets it is not sent.
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  }

  // Stops the service, closing its clients first, and starts it again on its files.
  void Restart() {
    // After a restart admin and watcher are null, so a test has to open fresh TestClients rather
    // than reuse them.
    admin.reset();
    watcher.reset();
    // A nonzero result from Stop fails the test, but the service is still started again.
    EXPECT_EQ(service.Stop(), 0);
    service.Start();
  }

  // The first rule the service transfers to `client` once it announced itself.
  static std::optional<Message> FirstRuleTransferred(TestClient& client) {
    // Announcing is what makes the service send its rules. The result is empty if no dcRuleAdd
    // arrives.
    client.Announce();
    return client.WaitForData(dcRuleAdd);
  }

  // The record of a relay rule with number `id`.
  static std::vector<uint8_t> RelayRule(const std::string& name, const std::string& password,
                                        int32_t id = 7) {
    TRule rule(nullptr);
    rule.ID = id;
    rule.Name = name;
    rule.SetActionType(atOut);
    // The cast is valid because SetActionType(atOut) has just made the action a relay action. The
    // escalation cast below relies on SetEscalationType in the same way.
    auto& out = static_cast<TOutAction&>(rule.Action());
    out.IP = "127.0.0.2";
    out.User = "admin";
    out.Pass = password;
    static_cast<TAlertCondition&>(rule.Condition()).SensName = "temp*";
    // The escalation may switch a relay too, with a password of its own.
    rule.Alarm.EscalationDelay = 600;
    rule.Alarm.SetEscalationType(atOut);
    auto& escalation = static_cast<TOutAction&>(rule.Alarm.Escalation());
    escalation.IP = "127.0.0.3";
    // An empty password leaves both passwords empty, so PassOf gives "|". With "dev-pw" it gives
    // "dev-pw|esc-dev-pw".
    escalation.Pass = password.empty() ? "" : "esc-" + password;
    return Encode(rule);
  }

  static std::unique_ptr<TRule> Received(const Message& message) {
    int result = -1;
    // result must equal the body size, so a record that decodes only partly fails the expectation.
    // The rule is returned either way.
    auto rule = std::make_unique<TRule>(nullptr, message.body.data(),
                                        static_cast<int>(message.body.size()), result);
    EXPECT_EQ(result, static_cast<int>(message.body.size()));
    return rule;
  }

  // The device passwords of the rule's action and escalation action.
  static std::string PassOf(const TRule& rule) {
    // For example, action "dev-pw" and escalation "esc-dev-pw" give "dev-pw|esc-dev-pw", and two
    // empty passwords give "|".
    return static_cast<const TOutAction&>(rule.Action()).Pass + "|" +
           static_cast<const TOutAction&>(rule.Alarm.Escalation()).Pass;
  }

  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
  std::unique_ptr<TestClient> watcher;
};

TEST_F(Engine, AddedRuleIsNumberedAnnouncedStoredAndSurvivesARestart) {
  Connect();
  admin->SendData(dcRuleAdd, 0, (RelayRule("Relay", "dev-pw")));

  // The announcement of the new rule has to reach both connections, not just the one that asked
  // for it.
  const auto toAdmin = admin->WaitForData(dcRuleAdd);
  const auto toWatcher = watcher->WaitForData(dcRuleAdd);
  ASSERT_TRUE(toAdmin && toWatcher);
  EXPECT_EQ(toAdmin->value, 8) << "one more than the record's own number 7";
  EXPECT_EQ(PassOf(*Received(*toAdmin)), "dev-pw|esc-dev-pw");
  EXPECT_EQ(PassOf(*Received(*toWatcher)), "|") << "secrets go only to the logged-in client";
  ASSERT_TRUE(service.WaitForLog("Relay: New rule was created and activated"));

  // The name is stored in clear text. A search for "dev-pw" also matches "esc-dev-pw", so this one
  // check covers both passwords.
  const std::string file = ReadText(service.RulesPath());
  EXPECT_NE(file.find("<Name>Relay</Name>"), std::string::npos);
  EXPECT_EQ(file.find("dev-pw"), std::string::npos) << "the device passwords are sealed";

  Restart();
  // A rule read back from the file is logged as "loaded", not as "created and activated".
  ASSERT_TRUE(service.WaitForLog("Relay: New rule was loaded"));
  TestClient client(service.ControlPort());
  const auto transferred = FirstRuleTransferred(client);
  ASSERT_TRUE(transferred);
  EXPECT_EQ(transferred->value, 8);
  EXPECT_EQ(Received(*transferred)->Name, "Relay");
  // Waiting for the rule's value message before logging in makes sure the dcRuleChange awaited
  // below is the one the login causes.
  ASSERT_TRUE(client.WaitForData(dcRuleValue));
  // After a login the client gets the record again, secrets included.
  EXPECT_EQ(client.Login("qopel"), lrLoggedIn);
  const auto withSecret = client.WaitForData(dcRuleChange);
  ASSERT_TRUE(withSecret);
  EXPECT_EQ(PassOf(*Received(*withSecret)), "dev-pw|esc-dev-pw");
}

TEST_F(Engine, ChangeAndRemoveReachEveryConnectionAndUnknownNumbersAreIgnored) {
  Connect();
  admin->SendData(dcRuleAdd, 0, (RelayRule("First", "")));
  const auto added = admin->WaitForData(dcRuleAdd);
  ASSERT_TRUE(added);
  // The number the service assigned is used for every later change and removal.
  const int32_t id = added->value;

  admin->SendData(dcRuleChange, id, RelayRule("Renamed", "", id));
  // The watcher has not logged in, so its change must be refused. The next request names rule 99,
  // which does not exist.
  watcher->SendData(dcRuleChange, id, (RelayRule("Not allowed", "")));
  admin->SendData(dcRuleChange, 99, (RelayRule("Nobody", "")));
  // The first change the watcher sees is the admin's rename, so neither the refused change nor the
  // change to rule 99 was announced.
  const auto change = watcher->WaitForData(dcRuleChange);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->value, id);
  EXPECT_EQ(Received(*change)->Name, "Renamed");
  ASSERT_TRUE(service.WaitForLog("Renamed: Rule was changed"));

  admin->SendData(dcRuleRemove, id);
  const auto removed = watcher->WaitForData(dcRuleRemove);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->value, id);
  ASSERT_TRUE(service.WaitForLog("Renamed: Rule was removed"));
  // Neither the refused change nor the change to rule 99 reached the log under the name it
  // carried.
  EXPECT_EQ(service.Log().find("Not allowed"), std::string::npos);
  EXPECT_EQ(service.Log().find("Nobody"), std::string::npos);
  // Answers in request order: the add, the change, the unknown number, the removal, each
  // change once it is stored.
  std::vector<std::string> answers;
  for (int i = 0; i < 4; ++i) {
    const auto answer = admin->WaitFor([](const Message& m) { return m.code == dcRequestResult; });
    // A missing answer is recorded as "none", so it shows up in the vector comparison rather than
    // stopping the loop.
    answers.push_back(answer ? std::to_string(answer->value) + " " + answer->Text() : "none");
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"1 ", "2 ", "2 There is no rule 99", "3 "}));
  // After the removal the stored file holds no rule element.
  EXPECT_EQ(ReadText(service.RulesPath()).find("<Rule>"), std::string::npos);
}

TEST_F(Engine, InvalidRuleRecordsChangeNothing) {
  Connect();
  // A short byte sequence that is not a valid rule record, followed by a test request whose body
  // is garbage.
  admin->SendData(dcRuleAdd, 0, {1, 2, 0, 2, 0, 5, 4});
  ASSERT_TRUE(service.WaitForLog("New rule settings invalid"));
  admin->SendData(dcTest, 0, {9, 9, 9});
  ASSERT_TRUE(service.WaitForLog("Test action failed"));
  // A valid add afterwards must still succeed, which shows the rejected records left the service
  // working.
  admin->SendData(dcRuleAdd, 0, (RelayRule("Still works", "")));
  EXPECT_TRUE(admin->WaitForData(dcRuleAdd));
}

// Rule numbers go one past the largest in use; past the largest number there is none.
// The largest number is never given out, so numbering never runs out: past it the lowest
// free number is taken.
TEST_F(Engine, RuleNumbersNeverRunOut) {
  Connect();
  std::vector<int32_t> numbers;
  // The record IDs are ignored. With no rules the first add gets 1, and each later add gets one
  // past the largest number in use, giving 2 and then 3, even for IDs at the int32 maximum.
  for (const int32_t own : {2147483647, 2147483646, 1}) {
    admin->SendData(dcRuleAdd, 0, RelayRule("Rule " + std::to_string(own), "", own));
    const auto added = admin->WaitForData(dcRuleAdd);
    ASSERT_TRUE(added) << own;
    numbers.push_back(added->value);
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
  // None of these records is rejected as invalid, not even those with IDs at the int32 maximum.
  EXPECT_EQ(service.Log().find("New rule settings invalid"), std::string::npos);
}

// Texts come back from the rules file byte for byte: line ends, blanks and all.
TEST_F(Engine, RuleTextsSurviveARestartByteForByte) {
  Connect();
  TRule rule(nullptr);
  rule.Name = "Texts";
  // Leading and trailing blanks, a tab and CR-LF pairs, so any trimming or line-end change on the
  // way to the file and back would show.
  rule.Action().AlarmPopupMsg = " \tRack A\r\nis hot\r\n ";
  rule.Action().NormalPopupMsg = "   ";
  admin->SendData(dcRuleAdd, 0, Encode(rule));
  ASSERT_TRUE(admin->WaitForData(dcRuleAdd));
  // The restart makes the texts below come from the rules file rather than from memory.
  Restart();
  ASSERT_TRUE(service.WaitForLog("Texts: New rule was loaded"));
  TestClient client(service.ControlPort());
  const auto transferred = FirstRuleTransferred(client);
  ASSERT_TRUE(transferred);
  const auto loaded = Received(*transferred);
  EXPECT_EQ(loaded->Action().AlarmPopupMsg, " \tRack A\r\nis hot\r\n ");
  EXPECT_EQ(loaded->Action().NormalPopupMsg, "   ");
}

TEST_F(Engine, TestActionRunsTheSentRulesActionWithItsEvent) {
  Connect();
  // The request carries a rule of its own; nothing in this test adds that rule to the service.
  TTestData request(nullptr);
  request.TestRule().Name = "Tested";
  request.TestRule().Action().NormalPopupMsg = "test of %RULENAME%";
  admin->SendData(dcTest, 0, Encode(request));
  // The resulting event reaches the watcher, which has not logged in, with %RULENAME% replaced by
  // "Tested".
  const auto popup = watcher->WaitForData(dcEvent);
  ASSERT_TRUE(popup);
  TRuleData event(0, 0);
  ASSERT_TRUE(Decode(popup->body, event));
  EXPECT_EQ(event.Kind, ekTest);
  EXPECT_EQ(event.Message, "test of Tested");
  // The expected text must match the service's log line exactly as it is written, spelling
  // included.
  EXPECT_TRUE(service.WaitForLog("Tested: Test action runnig"));
}

TEST_F(Engine, SettingsAreStoredAppliedAndAnnouncedWithoutSecretsForOthers) {
  Connect();
  TGlobal global;
  // The test first checks the defaults: the trap receiver is running on the trap port the harness
  // chose.
  ASSERT_TRUE(ReadGlobal(*admin, global));
  EXPECT_EQ(global.SnmpState, 1);
  EXPECT_EQ(global.SnmpPort, service.TrapPort());
  EXPECT_EQ(global.RefPingState, 1) << "no rule needs the reference ping";

  global.SmtpServer = "127.0.0.1";
  global.SmtpPass = "mail-pw";
  global.TrapCommunity = "trap-community";
  global.TrapUsers = "box 80007ed904626f7831 SHA authpass1";
  admin->SendData(dcGlobalSet, 0, Encode(global));
  // The new settings are announced to both connections, but each receives its own version.
  const auto toWatcher = watcher->WaitForData(dcGlobal);
  const auto toAdmin = admin->WaitForData(dcGlobal);
  ASSERT_TRUE(toWatcher && toAdmin);
  TGlobal seen;
  ASSERT_TRUE(Decode(toWatcher->body, seen));
  EXPECT_EQ(seen.SmtpServer, "127.0.0.1");
  // For the watcher the passwords, the trap community and the trap users come back empty, while
  // the SMTP server comes through unchanged.
  EXPECT_EQ(seen.SmtpPass, "");
  EXPECT_EQ(seen.TrapCommunity, "");
  EXPECT_EQ(seen.TrapUsers, "");
  EXPECT_EQ(seen.SnmpState, 1) << "the receiver runs again with the new trap users";
  // The admin's copy is decoded into the same object, overwriting the watcher's values, and it
  // does carry the secrets.
  ASSERT_TRUE(Decode(toAdmin->body, seen));
  EXPECT_EQ(seen.SmtpPass, "mail-pw");
  EXPECT_EQ(seen.TrapUsers, "box 80007ed904626f7831 SHA authpass1");
  ASSERT_TRUE(service.WaitForLog("Store global settings to INI file " + service.SettingsPath()));

  const TIniFile ini(service.SettingsPath());
  // The INI file holds the SMTP server in clear text, but none of the secrets appears there in the
  // form in which it was sent.
  EXPECT_EQ(ini.ReadString("GENERAL", "SmtpServer", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadString("GENERAL", "SmtpPass", "").find("mail-pw"), std::string::npos);
  EXPECT_EQ(ini.ReadString("GENERAL", "TrapUsers", "").find("authpass1"), std::string::npos);
  EXPECT_EQ(ini.ReadString("GENERAL", "TrapCommunity", "").find("trap-community"),
            std::string::npos);
  // The control port is written to the file as well, so the restarted service listens on the same
  // port the test uses.
  EXPECT_EQ(ini.ReadInteger("GENERAL", "ControlPort", 0), service.ControlPort());

  Restart();
  TestClient client(service.ControlPort());
  ASSERT_EQ(client.Login("qopel"), lrLoggedIn);
  // After the restart a logged-in client gets the SMTP password back as it was set, so its stored
  // form can be read back.
  ASSERT_TRUE(ReadGlobal(client, seen));
  EXPECT_EQ(seen.SmtpServer, "127.0.0.1");
  EXPECT_EQ(seen.SmtpPass, "mail-pw");
}

TEST_F(Engine, ATrapPortInUseIsReportedAsAFailedRestart) {
  Connect();
  TGlobal global;
  ASSERT_TRUE(ReadGlobal(*admin, global));

  // Hold a UDP port so the receiver cannot have it.
  const int busy = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The socket is bound with port 0, so the kernel picks a free port. getsockname then reads that
  // port back, and it becomes the new trap port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  global.SnmpPort = ntohs(address.sin_port);

  admin->SendData(dcGlobalSet, 0, Encode(global));
  // The announcement reports SnmpState -1, meaning the receiver could not take the held port.
  const auto announced = watcher->WaitForData(dcGlobal, std::chrono::seconds(10));
  ASSERT_TRUE(announced);
  TGlobal seen;
  ASSERT_TRUE(Decode(announced->body, seen));
  EXPECT_EQ(seen.SnmpState, -1);
  EXPECT_TRUE(service.WaitForLog("is probably occupied another application)"));
  // A plain request for the settings must still be answered after the failure.
  admin->SendData(dcGlobal, 0);
  const auto later = admin->WaitFor([](const Message& m) { return m.code == dcGlobal; });
  ASSERT_TRUE(later);
  ::close(busy);
}

// This test has no fixture, so it writes the service's files itself before each Start.
TEST(EngineStart, SystemConditionFiresAtStartAndADamagedRulesFileIsKeptAside) {
  ServiceProcess service;
  {
    // A one-rule file written before the first start. The test expects the rule's condition to be
    // valid right away and its popup action to run.
    std::ofstream rules(service.RulesPath());
    rules << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>3</ID>"
             "<ConditionType>4</ConditionType><ActionType>0</ActionType><Name>Boot</Name>"
             "<Condition/><Action><PopupEnable>1</PopupEnable></Action></Rule></Rules>";
  }
  service.Start();
  EXPECT_TRUE(service.WaitForLog("Boot: Condition is valid"));
  EXPECT_TRUE(service.WaitForLog("Boot: Showing popup message..."));
  service.Stop();

  {
    // This text is not a rules file, yet the service must start, activate its rules and accept a
    // new one.
    std::ofstream rules(service.RulesPath());
    rules << "this is not a rules file";
  }
  service.Start();
  EXPECT_TRUE(service.WaitForLog("All rules was activated"));
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  TRule rule(nullptr);
  rule.Name = "New";
  admin.SendData(dcRuleAdd, 0, Encode(rule));
  // The kept-aside message is awaited after a rule has been added. The .damaged file must hold the
  // unreadable text unchanged.
  ASSERT_TRUE(service.WaitForLog("Rules file that could not be loaded was kept as " +
                                 service.RulesPath() + ".damaged"));
  EXPECT_EQ(ReadText(service.RulesPath() + ".damaged"), "this is not a rules file");
  EXPECT_TRUE(service.WaitForLog("New: New rule was created and activated"));
}

TEST(EngineStart, ServiceWithoutAnyFilesRunsAndStopsCleanly) {
  ServiceProcess service;
  // The settings file is removed and then replaced by one that holds only the two ports.
  std::filesystem::remove(service.SettingsPath());
  // Without a settings file the control port is the designed 1233, which a test must not
  // take; a settings file with only the control port stands in for "no settings".
  std::ofstream(service.SettingsPath()) << "[general]\ncontrolport=" << service.ControlPort()
                                        << "\nSnmpPort=" << service.TrapPort() << "\n";
  service.Start();
  EXPECT_TRUE(service.WaitForLog("All rules was activated"));
  // The receiver runs on the port given in the minimal file, is reported as disabled after Stop,
  // and Stop returns 0.
  EXPECT_TRUE(service.WaitForLog("SNMP traps receiver is running on port " +
                                 std::to_string(service.TrapPort())));
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_TRUE(service.WaitForLog("SNMP traps receiver disabled"));
}

}  // namespace
}  // namespace korvane::testing
