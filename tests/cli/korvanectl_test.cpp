// korvanectl as operators and scripts run it: a real process against the real service.
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "inifile.h"
#include "occurrences.h"
#include "outaction.h"
#include "passwd.h"
#include "peercredentials.h"
#include "rule.h"
#include "rulexml.h"
#include "scratchfolder.h"
#include "sensortrap.h"
#include "serviceprocess.h"
#include "snmptool.h"
#include "testclient.h"
#include "testdata.h"

namespace korvane::testing {
namespace {

// Rule 1 is a sensor alert with an e-mail action that is harmless to traps. Rule 2 is a power-up
// rule on 127.0.0.* that switches a relay and carries the device password "s3cret", which the
// tests check never shows in printed output.
constexpr char kTwoRules[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>"
    "<Rule><ConditionType>0</ConditionType><ActionType>8</ActionType><Name>Hot room</Name>"
    "<Condition><SensName>Temp*</SensName></Condition>"
    "<Action><PopupEnable>1</PopupEnable><To>ops@example.org</To></Action></Rule>"
    "<Rule><ConditionType>3</ConditionType><ActionType>1</ActionType><Name>Door relay</Name>"
    "<Condition><IP>127.0.0.*</IP></Condition>"
    "<Action><IP>127.0.0.5</IP><Port>8080</Port><OutID>151</OutID><OutValue>1</OutValue>"
    "<User>admin</User><Pass>s3cret</Pass></Action></Rule></Rules>";

// Two rules: a popup with its own alarm and normal texts, and "Halt", whose test is refused
// without --yes. Because the file holds two rules, it also serves as the file that 'change'
// rejects.
constexpr char kPopupRule[] =
    "<Rules><Rule><ConditionType>0</ConditionType><ActionType>0</ActionType>"
    "<Name>Popup rule</Name><Condition><SensName>Temp*</SensName></Condition>"
    "<Action><PopupEnable>1</PopupEnable><AlarmPopupMsg>Alarm from test</AlarmPopupMsg>"
    "<NormalPopupMsg>Back to normal</NormalPopupMsg></Action></Rule>"
    "<Rule><ConditionType>4</ConditionType><ActionType>7</ActionType><Name>Halt</Name>"
    "<Condition/><Action><PopupEnable>0</PopupEnable></Action></Rule></Rules>";

// Each command must print its usage with --help and exit 0, and 'help COMMAND' must print exactly
// the same text.
TEST(KorvanectlHelp, EveryCommandHasHelpAndBadCommandLinesExitWithTwo) {
  for (const char* command :
       {"status", "rules",  "log",    "events",  "show",     "export", "add",
        "change", "remove", "enable", "disable", "settings", "test",   "operator-password",
        "alarms", "ack",    "clear",  "mute",    "unmute",   "mutes",  "capture",
        "replay", "help"}) {
    const RunResult byOption = RunToEnd({KORVANECTL_BINARY, command, "--help"});
    EXPECT_EQ(byOption.ExitCode, 0) << command;
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(byOption.Out.rfind(std::string("Usage: korvanectl ") + command, 0), 0u) << command;
    const RunResult byHelp = RunToEnd({KORVANECTL_BINARY, "help", command});
    EXPECT_EQ(byHelp.Out, byOption.Out) << command;
  }
  const RunResult overview = RunToEnd({KORVANECTL_BINARY, "--help"});
  EXPECT_EQ(overview.ExitCode, 0);
  EXPECT_NE(overview.Out.find("Exit codes:"), std::string::npos);

  // Each bad command line must exit with 2 and name its problem on standard error; the message is
  // searched for, not compared whole.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "Usage: korvanectl"},
      {{"bogus"}, "korvanectl: unknown command 'bogus'"},
      {{"status", "--password", "qopel"}, "korvanectl: unknown option --password"},
      {{"show"}, "korvanectl: wrong arguments for 'show'"},
      {{"remove", "one"}, "korvanectl: 'one' is not a rule number"},
      {{"settings", "set", "SmtpPass=hunter2"}, "SmtpPass is not taken from the command line"},
      {{"settings", "set", "Bogus=1"}, "korvanectl: unknown setting 'Bogus'"},
      {{"settings", "set", "SnmpPort=abc"}, "korvanectl: SnmpPort: 'abc' is not a number"},
      {{"remove", "1", "--password-file", "/nonexistent/pw"},
       "korvanectl: cannot read the password file /nonexistent/pw"},
      {{"ack", "1"}, "korvanectl: ack needs either --until-clear or --for DURATION"},
      {{"ack", "1", "--until-clear", "--for", "2h"}, "either --until-clear or --for"},
      {{"ack", "x", "--until-clear"}, "korvanectl: 'x' is not an alarm number"},
      {{"ack", "1", "--for", "0"}, "korvanectl: option --for: '0' is not a duration"},
      {{"mute", "rule", "1"}, "korvanectl: a mute needs its end: --for DURATION"},
      {{"mute", "box", "1", "--for", "1h"}, "mute takes 'rule N' or 'device PATTERN'"},
      {{"alarms", "--comment", "x"}, "option --comment does not apply to 'alarms'"},
      {{"capture"}, "korvanectl: capture needs -o FILE"},
      {{"replay"}, "korvanectl: wrong arguments for 'replay'"},
      {{"replay", "x.pcap", "--rules"}, "korvanectl: option --rules needs a value"},
      {{"status", "--settings", "x.ini"}, "option --settings does not apply to 'status'"},
  };
  // The binary goes in front of each case's arguments here, so the table holds only what follows
  // it.
  for (Case& c : cases) {
    c.args.insert(c.args.begin(), KORVANECTL_BINARY);
    const RunResult result = RunToEnd(c.args);
    EXPECT_EQ(result.ExitCode, 2) << c.message;
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << result.Err;
  }
}

// Nothing listens on a socket path inside an empty scratch folder, so connecting fails and the
// exit code is 3.
TEST(KorvanectlDown, ServiceThatIsNotThereExitsWithThree) {
  ScratchFolder folder;
  const std::string socket = folder.File("Korvane2_srv.sock");
  const RunResult result = RunToEnd({KORVANECTL_BINARY, "--socket", socket, "status"});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err, "korvanectl: cannot connect to the Korvane service at " + socket +
                            " (is it running?)\n");
}

// Each test gets a running service and a client settings file under a private APPDATA that names
// the service's control port and socket.
class Korvanectl : public ::testing::Test {
 protected:
  void SetUp() override {
    service.Start();
    appData = service.Folder() + "/appdata";
    std::filesystem::create_directories(appData + "/Velmar/Korvane");
    std::ofstream(appData + "/Velmar/Korvane/Korvane_client.ini")
        << "[GENERAL]\nAddress=127.0.0.1\nPort=" << service.ControlPort()
        << "\nSocket=" << service.SocketPath() << "\n";
    // Programs started with the test's own environment (the followers) find it too.
    ::setenv("APPDATA", appData.c_str(), 1);
    ::unsetenv("KORVANE_PASSWORD");
  }

  // `environment` holds extra "NAME=value" entries for this one run.
  RunResult Ctl(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    args.insert(args.begin(), KORVANECTL_BINARY);
    return RunToEnd(args, environment);
  }
  // Logs in as administrator with the password "qopel" given through KORVANE_PASSWORD.
  RunResult Admin(std::vector<std::string> args) {
    return Ctl(std::move(args), {"KORVANE_PASSWORD=qopel"});
  }
  // Writes `text` into the service's folder and returns the path, ready to pass as an argument.
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = service.Folder() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Starts `korvanectl args...` and waits until the service has accepted it.
  std::unique_ptr<ChildProcess> Follow(std::vector<std::string> args) {
    // Counts the connection lines in the log before starting, then polls every 20 ms for up to 10
    // s until one more appears. On a time-out the process is returned anyway, and the caller's
    // WaitForLine reports the failure.
    const size_t before = Occurrences(service.Log(), "Control Server: Client connected");
    args.insert(args.begin(), KORVANECTL_BINARY);
    ChildProcess::Options options;
    options.Errors = ChildProcess::Stream::kMerged;  // how it ends is part of the output
    auto process = std::make_unique<ChildProcess>(args, std::move(options));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Occurrences(service.Log(), "Control Server: Client connected") == before &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return process;
  }

  ServiceProcess service;
  std::string appData;
};

TEST_F(Korvanectl, StatusFromTheClientSettingsFile) {
  // No option is given, so the settings file is found through APPDATA.
  const RunResult result = Ctl({"status"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, "Service:        Korvane 3.1.1 at " + service.SocketPath() +
                            "\nReference ping: Disabled (127.0.0.1)\n"
                            "Trap receiver:  SNMP traps receiver is running on port " +
                            std::to_string(service.TrapPort()) + "\nRules:          0\n");

  // Without APPDATA the file is looked for under the XDG config home.
  const std::string xdg = service.Folder() + "/xdg";
  std::filesystem::create_directories(xdg + "/Velmar/Korvane");
  std::filesystem::copy_file(appData + "/Velmar/Korvane/Korvane_client.ini",
                             xdg + "/Velmar/Korvane/Korvane_client.ini");
  // An empty APPDATA is treated like an unset one here, so the copy under XDG_CONFIG_HOME is read.
  EXPECT_EQ(Ctl({"status"}, {"APPDATA=", "XDG_CONFIG_HOME=" + xdg}).ExitCode, 0);

  // --config names another file; --socket wins over any file. On this machine the port
  // counts for nothing: the service is reached on its socket only.
  const std::string down = service.Folder() + "/down.sock";
  const std::string other = service.Folder() + "/other.ini";
  // The port in this file is the live one, but its socket is down.sock, where nothing listens; the
  // refusal naming down.sock shows that only the socket is used.
  std::ofstream(other) << "[GENERAL]\nPort=" << service.ControlPort() << "\nSocket=" << down
                       << "\n";
  const RunResult refused = Ctl({"status", "--config", other});
  EXPECT_EQ(refused.ExitCode, 3);
  EXPECT_NE(refused.Err.find(" at " + down + " "), std::string::npos) << refused.Err;
  // The same unusable file succeeds once --socket points at the live socket.
  EXPECT_EQ(Ctl({"status", "--config", other, "--socket", service.SocketPath()}).ExitCode, 0);
}

TEST_F(Korvanectl, RulesAreAddedListedShownExportedChangedAndRemoved) {
  // Rules get numbers in the order they appear in the file, starting at 1.
  const RunResult added = Admin({"add", File("two.xml", kTwoRules)});
  ASSERT_EQ(added.ExitCode, 0) << added.Err;
  EXPECT_EQ(added.Out, "added rule 1: Hot room\nadded rule 2: Door relay\n");

  const RunResult list = Ctl({"rules"});
  ASSERT_EQ(list.ExitCode, 0) << list.Err;
  EXPECT_NE(list.Out.find("Sensor Alert  -  Temp*"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("Send E-Mail - ops@example.org"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("Device Power-Up Init  -  127.0.0.*"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("Switch Relay Output - output 151 of 127.0.0.5:8080"), std::string::npos);
  // The JSON keys come out in alphabetical order, and a rule that has seen no event has state
  // "unknown" with code -1; this exact text depends on both.
  const RunResult json = Ctl({"rules", "--json"});
  EXPECT_NE(json.Out.find(
                "{\"action\":\"Send E-Mail - ops@example.org\",\"actionType\":8,"
                "\"alarmCount\":0,\"condition\":\"Sensor Alert  -  Temp*\","
                "\"conditionType\":0,\"enabled\":true,\"name\":\"Hot room\",\"number\":1,\"row\":1,"
                "\"state\":\"unknown\",\"stateCode\":-1}"),
            std::string::npos)
      << json.Out;

  // Shown and exported without the device password, which the service keeps sealed.
  const RunResult shown = Admin({"show", "2"});
  ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
  EXPECT_NE(shown.Out.find("<Name>Door relay</Name>"), std::string::npos) << shown.Out;
  // The device password must be absent from the shown XML.
  EXPECT_EQ(shown.Out.find("s3cret"), std::string::npos);
  const std::string exported = service.Folder() + "/export.xml";
  ASSERT_EQ(Ctl({"export", "-o", exported}).ExitCode, 0);
  std::string error;
  const auto back = ParseRulesXml(ReadText(exported), error);
  ASSERT_EQ(back.size(), 2u) << error;
  EXPECT_EQ(back[1]->Name, "Door relay");
  // Exporting only rule 1 leaves out rule 2.
  EXPECT_EQ(Ctl({"export", "1"}).Out.find("<Name>Door relay</Name>"), std::string::npos);

  // The shown form goes back in; the empty password keeps the one the rule has.
  std::string edited = shown.Out;
  // "Door relay" is 10 characters, so exactly the name is replaced. The password element, empty in
  // the shown form, goes back unchanged.
  edited.replace(edited.find("Door relay"), 10, "Door relay B");
  const RunResult changed = Admin({"change", "2", File("edited.xml", edited)});
  ASSERT_EQ(changed.ExitCode, 0) << changed.Err;
  EXPECT_EQ(changed.Out, "changed rule 2: Door relay B\n");
  {
    // A logged-in client receives the full rule, so decoding it proves the password survived the
    // change.
    TestClient admin(service.ControlPort());
    ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
    const auto full =
        admin.WaitFor([](const Message& m) { return m.code == dcRuleChange && m.value == 2; });
    ASSERT_TRUE(full) << "a logged-in client gets the rule with its password";
    int result = -1;
    // The TRule constructor sets `result` above 0 when the bytes decode.
    const TRule rule(nullptr, full->body.data(), static_cast<int>(full->body.size()), result);
    ASSERT_GT(result, 0);
    EXPECT_EQ(rule.Name, "Door relay B");
    EXPECT_EQ(dynamic_cast<const TOutAction&>(rule.Action()).Pass, "s3cret");
  }
  // The next administrator login must wait until this client has gone, since only one client may
  // be logged in at a time.
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected"));

  const RunResult removed = Admin({"remove", "1"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Err;
  EXPECT_EQ(removed.Out, "removed rule 1\n");
  const RunResult after = Ctl({"rules"});
  EXPECT_EQ(after.Out.find("Hot room"), std::string::npos) << after.Out;
  EXPECT_NE(after.Out.find("Door relay B"), std::string::npos) << after.Out;
}

// Disabling keeps the rule, its place and its device password; the list says so.
TEST_F(Korvanectl, RulesAreDisabledAndEnabledAgain) {
  ASSERT_EQ(Admin({"add", File("two.xml", kTwoRules)}).ExitCode, 0);

  // Disabling logs the change; the list then marks the rule, and the JSON shows enabled false.
  const RunResult disabled = Admin({"disable", "2"});
  ASSERT_EQ(disabled.ExitCode, 0) << disabled.Err;
  EXPECT_EQ(disabled.Out, "disabled rule 2\n");
  EXPECT_TRUE(service.WaitForLog("Door relay: Rule was disabled"));
  const RunResult list = Ctl({"rules"});
  EXPECT_NE(list.Out.find("disabled"), std::string::npos) << list.Out;
  EXPECT_NE(Ctl({"rules", "--json"}).Out.find("\"enabled\":false,\"name\":\"Door relay\""),
            std::string::npos);
  // A second disable succeeds with a note rather than an error.
  EXPECT_EQ(Admin({"disable", "2"}).Out, "rule 2 is disabled already\n");
  // An unknown rule number exits with 1.
  EXPECT_EQ(Admin({"enable", "9"}).ExitCode, 1);

  const RunResult enabled = Admin({"enable", "2"});
  ASSERT_EQ(enabled.ExitCode, 0) << enabled.Err;
  EXPECT_EQ(enabled.Out, "enabled rule 2\n");
  // Decoding the rule shows that enabling kept the device password and set Enabled back to 1.
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  const auto full =
      admin.WaitFor([](const Message& m) { return m.code == dcRuleChange && m.value == 2; });
  ASSERT_TRUE(full);
  int result = -1;
  const TRule rule(nullptr, full->body.data(), static_cast<int>(full->body.size()), result);
  ASSERT_GT(result, 0);
  EXPECT_EQ(rule.Enabled, 1);
  EXPECT_EQ(dynamic_cast<const TOutAction&>(rule.Action()).Pass, "s3cret");
}

// Exit codes here: 4 for a refused login and 1 when the request or its file cannot be carried out.
// Standard error must match the whole message.
TEST_F(Korvanectl, FailuresSayWhatWentWrong) {
  ASSERT_EQ(Admin({"add", File("two.xml", kTwoRules)}).ExitCode, 0);
  const std::string passwordFile = File("pw", "qopel\n");
  // An empty `password` leaves KORVANE_PASSWORD unset, so that case either logs in from
  // --password-file or needs no login.
  struct Case {
    std::vector<std::string> args;
    std::string password;  // KORVANE_PASSWORD, if not empty
    int exitCode;
    std::string message;
  } cases[] = {
      {{"remove", "1"}, "wrong", 4, "korvanectl: login refused: wrong password\n"},
      {{"remove", "99", "--password-file", passwordFile}, "", 1, "korvanectl: no rule 99\n"},
      {{"show", "42"}, "", 1, "korvanectl: no rule 42\n"},
      {{"export", "42"}, "", 1, "korvanectl: no rule 42\n"},
      {{"test", "42"}, "qopel", 1, "korvanectl: no rule 42\n"},
      {{"change", "42", File("one.xml", kPopupRule)},
       "qopel",
       1,
       "korvanectl: " + service.Folder() + "/one.xml holds 2 rules; change takes exactly one\n"},
      {{"add", File("bad.xml", "<Rules><Rule>")},
       "qopel",
       1,
       "korvanectl: " + service.Folder() + "/bad.xml is not a rules file: not XML\n"},
      {{"add", File("empty.xml", "<Rules/>")},
       "qopel",
       1,
       "korvanectl: " + service.Folder() +
           "/empty.xml is not a rules file: no Rule element under Rules\n"},
      {{"add", File("type.xml", "<Rules><Rule><ActionType>12</ActionType></Rule></Rules>")},
       "qopel",
       1,
       "korvanectl: " + service.Folder() +
           "/type.xml is not a rules file: rule 1 has an unknown condition or action type\n"},
      {{"add", "/nonexistent/rules.xml"},
       "qopel",
       1,
       "korvanectl: cannot read /nonexistent/rules.xml\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> environment;
    if (!c.password.empty()) {
      environment.push_back("KORVANE_PASSWORD=" + c.password);
    }
    const RunResult result = Ctl(c.args, environment);
    EXPECT_EQ(result.ExitCode, c.exitCode) << c.message;
    EXPECT_EQ(result.Err, c.message);
  }
  // The rule list still has the three lines it had after the add, so no failing case changed the
  // rules.
  EXPECT_EQ(Occurrences(Ctl({"rules"}).Out, "\n"), 3u) << "nothing changed";
}

TEST_F(Korvanectl, SettingsAreShownAndChanged) {
  // Secrets are left out of the listing, and the exact count of 27 lines changes whenever a
  // setting is added or removed.
  const RunResult shown = Ctl({"settings"});
  ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
  EXPECT_NE(shown.Out.find("SnmpPort=" + std::to_string(service.TrapPort()) + "\n"),
            std::string::npos);
  EXPECT_NE(shown.Out.find("RefAddr=127.0.0.1\n"), std::string::npos);
  EXPECT_EQ(shown.Out.find("SmtpPass"), std::string::npos) << "a secret is not shown";
  EXPECT_EQ(shown.Out.find("TrapUsers"), std::string::npos) << "a secret is not shown";
  EXPECT_NE(shown.Out.find("TrapVersions=v1,v2c,v3\n"), std::string::npos);
  EXPECT_NE(shown.Out.find("TrapSilence=0\nPollConfirmAge=300\n"), std::string::npos);
  EXPECT_EQ(shown.Out.find("MqttPassword"), std::string::npos) << "a secret is not shown";
  EXPECT_EQ(shown.Out.find("WebhookSecret"), std::string::npos) << "a secret is not shown";
  EXPECT_NE(shown.Out.find("MetricsAddress=\n"), std::string::npos);
  EXPECT_NE(shown.Out.find("WebAddress=\n"), std::string::npos) << "the board is off by default";
  EXPECT_EQ(Occurrences(shown.Out, "\n"), 27u);

  // Setting names are matched without regard to case ("smtpserver"), but the echo uses the
  // canonical spelling.
  const RunResult set = Admin({"settings", "set", "smtpserver=mail.example.org", "SmtpPort=2525"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  EXPECT_NE(set.Out.find("SmtpServer=mail.example.org\n"), std::string::npos) << set.Out;
  // Waiting for the store line ensures the file is written before it is read.
  EXPECT_TRUE(service.WaitForLog("Store global settings to INI file"));
  const std::string ini = ReadText(service.SettingsPath());
  EXPECT_NE(ini.find("SmtpServer=mail.example.org"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SmtpPort=2525"), std::string::npos) << ini;
  EXPECT_NE(Ctl({"settings", "--json"}).Out.find("\"SmtpPort\":2525"), std::string::npos);
}

// A store the service cannot make is an error of the command: a link in place of a file is
// never written through, so each of these stores fails.
TEST_F(Korvanectl, StoresThatFailEndWithTheServicesReason) {
  // Each file is replaced by a symlink to a renamed copy, so every store that reaches the file
  // fails.
  ASSERT_EQ(Admin({"add", File("two.xml", kTwoRules)}).ExitCode, 0);
  for (const std::string& path : {service.RulesPath(), service.SettingsPath()}) {
    std::filesystem::rename(path, path + ".real");
    std::filesystem::create_symlink(path + ".real", path);
  }
  const std::string rulesReason =
      "The rules file could not be written, the change was undone: " + service.RulesPath() +
      " is not a regular file\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", File("more.xml", kPopupRule)},
       "korvanectl: rule \"Popup rule\" was not added: " + rulesReason +
           "korvanectl: rule \"Halt\" was not added: " + rulesReason},
      {{"change", "1",
        File("one.xml",
             "<Rules><Rule><ConditionType>0</ConditionType><ActionType>0</ActionType>"
             "<Name>Renamed</Name><Condition><SensName>Temp*</SensName></Condition><Action/>"
             "</Rule></Rules>")},
       "korvanectl: rule 1 was not changed: " + rulesReason},
      {{"remove", "2"}, "korvanectl: rule 2 was not removed: " + rulesReason},
      {{"settings", "set", "SmtpPort=2525"},
       "korvanectl: settings not changed: The settings file " + service.SettingsPath() +
           " could not be written (not a regular file), the settings stay as they were\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = Admin(c.args);
    EXPECT_EQ(result.ExitCode, 1) << c.message;
    EXPECT_EQ(result.Err, c.message);
  }
  // After all the failures, the rules and settings are as they were: no rename, no removal, no new
  // port.
  const RunResult rules = Ctl({"rules"});
  EXPECT_NE(rules.Out.find("Hot room"), std::string::npos) << rules.Out;
  EXPECT_EQ(rules.Out.find("Renamed"), std::string::npos) << rules.Out;
  EXPECT_EQ(Occurrences(rules.Out, "\n"), 3u) << rules.Out;
  EXPECT_EQ(Ctl({"settings"}).Out.find("SmtpPort=2525"), std::string::npos);
}

// Trap users are a secret: typed (here: standard input), checked before anything is sent,
// sealed in the settings file.
TEST_F(Korvanectl, TrapUsersAreTypedCheckedAndSealed) {
  // TrapUsers=- makes korvanectl read the value from standard input; standard error is merged so
  // that refusals appear in the returned output.
  const auto setUsers = [&](const std::string& typed) {
    ChildProcess::Options options;
    options.Environment = {"KORVANE_PASSWORD=qopel"};
    options.Input = ChildProcess::Stream::kPipe;
    options.Errors = ChildProcess::Stream::kMerged;
    ChildProcess ctl({KORVANECTL_BINARY, "settings", "set", "TrapVersions=v2c,v3", "TrapUsers=-"},
                     std::move(options));
    ctl.Write(typed + "\n");
    ctl.CloseInput();
    const int code = ctl.WaitForExit();
    return std::make_pair(code, ctl.Output());
  };
  // A privacy key of 5 characters is refused with exit 2, naming the user by position and name.
  const auto [badCode, badOutput] = setUsers("box 80007ed904626f7831 SHA-256 authpass1 AES short");
  EXPECT_EQ(badCode, 2);
  EXPECT_EQ(badOutput,
            "korvanectl: TrapUsers: user 1 (box): the privacy key is shorter than 8 characters\n");
  // Giving the users on the command line is refused, with a pointer to the typed form.
  EXPECT_EQ(Ctl({"settings", "set", "TrapUsers=box 80007ed904626f7831"}).Err,
            "korvanectl: TrapUsers is not taken from the command line; give TrapUsers=- to type "
            "it\n");

  const auto [code, output] = setUsers("box 80007ed904626f7831 SHA-256 authpass1 AES privpass1");
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("TrapVersions=v2c,v3\n"), std::string::npos) << output;
  // The typed secrets are never echoed. The service's log line confirms the user with both
  // algorithms, and the settings file does not hold them as plain text.
  EXPECT_EQ(output.find("authpass1"), std::string::npos) << output;
  EXPECT_TRUE(service.WaitForLog("SNMPv3 traps accepted from box (SHA-256, AES)"));
  const std::string ini = ReadText(service.SettingsPath());
  EXPECT_NE(ini.find("TrapUsers="), std::string::npos) << ini;
  EXPECT_EQ(ini.find("authpass1"), std::string::npos) << ini;
}

TEST_F(Korvanectl, TwoClientsOneLoggedIn) {
  ASSERT_EQ(Admin({"add", File("two.xml", kTwoRules)}).ExitCode, 0);
  // The log follower starts before the login, so it sees the service's authorize lines.
  auto log = Follow({"log", "-f"});
  auto holder = std::make_unique<TestClient>(service.ControlPort());
  ASSERT_EQ(holder->Login("qopel"), lrLoggedIn);
  ASSERT_TRUE(log->WaitForLine("Control Server: Authorize successfull 127.0.0.1:"))
      << log->Output();

  const RunResult refused = Admin({"remove", "1"});
  // Exit code 5 means another client holds the login.
  EXPECT_EQ(refused.ExitCode, 5);
  EXPECT_EQ(refused.Err, "korvanectl: login refused: another client is already logged in\n");
  EXPECT_TRUE(log->WaitForLine("Control Server: Multiple authorization error local root"));
  // Read-only commands connect without logging in, so they still work while the login is held.
  EXPECT_EQ(Ctl({"rules"}).ExitCode, 0) << "reading needs no login";

  // Destroying the client disconnects it; waiting for the log line makes the following login
  // certain to succeed.
  holder.reset();
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected"));
  const RunResult removed = Admin({"remove", "1"});
  EXPECT_EQ(removed.ExitCode, 0) << removed.Err;
  EXPECT_TRUE(log->WaitForLine("Hot room: Rule was removed")) << log->Output();

  // Stopping the service ends the follower with exit code 3 and a lost-connection message.
  service.Stop();
  EXPECT_EQ(log->WaitForExit(), 3);
  EXPECT_NE(log->Output().find("korvanectl: the connection to the service was lost"),
            std::string::npos);
}

TEST_F(Korvanectl, TestRunsTheActionAndEventsShowIt) {
  ASSERT_EQ(Admin({"add", File("popup.xml", kPopupRule)}).ExitCode, 0);
  auto events = Follow({"events", "-f"});
  // The test runs the rule's action against a made-up event from the given address; the follower
  // prints the resulting popup line.
  const RunResult alarm = Admin({"test", "1", "--ip", "127.0.0.1"});
  ASSERT_EQ(alarm.ExitCode, 0) << alarm.Err;
  EXPECT_EQ(alarm.Out, "Test of rule 1 started (None); this action reports no result\n");
  ASSERT_TRUE(
      events->WaitForLine("\"Popup rule\": alarm  Sensor TEST on Tessaro TEST "
                          "(127.0.0.1) = 10.5 C  Alarm from test"))
      << events->Output();
  // --state normal sends the rule's normal text instead of its alarm text.
  ASSERT_EQ(Admin({"test", "1", "--state", "normal", "--ip", "127.0.0.2"}).ExitCode, 0);
  EXPECT_TRUE(events->WaitForLine("(127.0.0.2) = 10.5 C  Back to normal")) << events->Output();

  // A rule whose action shuts the machine down is not tested without --yes; the exit code is 2.
  const RunResult halt = Admin({"test", "2"});
  EXPECT_EQ(halt.ExitCode, 2);
  EXPECT_EQ(halt.Err,
            "korvanectl: testing rule 2 shuts the service's machine down; add --yes to do it\n");

  // With nothing new in the log during the wait, the command exits 0 and prints nothing.
  const RunResult quiet = Ctl({"log", "--wait", "200"});
  EXPECT_EQ(quiet.ExitCode, 0) << "nothing happens, nothing is printed";
  EXPECT_EQ(quiet.Out, "");
}

// Texts that came from boxes, peers and rules never reach the terminal as control
// sequences: every command that prints them escapes them.
TEST_F(Korvanectl, ControlCharactersFromTheServiceComeOutEscaped) {
  // Each raw text and how it must appear: bytes as \x with two uppercase hex digits, and CR, LF
  // and TAB as \r, \n and \t.
  const struct {
    std::string raw;
    std::string shown;
  } table[] = {
      {"\x1b[2J", "\\x1B[2J"},                     // clear the screen
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},  // set the window title
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},  // the one-character CSI
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {"\x7f\x08", "\\x7F\\x08"},
      {"\x9b"
       "1m",
       "\\x9B1m"},  // a lone CSI byte
  };
  std::string name = "Rule";
  std::string sensor = "Sensor";
  // All rows are joined into one rule name and one sensor name, so a single rule and a single
  // event carry every case.
  for (const auto& row : table) {
    name += " " + row.raw;
    sensor += " " + row.raw;
  }
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  // The rule is added over the control protocol with TestClient, so the raw bytes reach the
  // service without passing through an XML file.
  TRule rule(nullptr);
  rule.Name = name;
  rule.Action().PopupEnable = 1;
  admin.SendData(dcRuleAdd, 0, rule.Bytes());
  ASSERT_TRUE(admin.WaitForData(dcRuleAdd));

  auto events = Follow({"events", "-f"});
  // The dcTest request carries the rule and an event with the marked sensor name, and the events
  // follower prints the resulting line.
  TTestData request(nullptr);
  request.TestRule().Name = name;
  request.TestRule().Action().PopupEnable = 1;
  request.TestEvent().SensorName = sensor;
  request.TestEvent().DeviceName = "Box";
  admin.SendData(dcTest, 0, request.Bytes());
  // "Sensor" starts the marked sensor name, so this waits for the event line itself.
  ASSERT_TRUE(events->WaitForLine("Sensor")) << events->Output();
  const std::string event = events->Output();
  const RunResult listed = Ctl({"rules"});
  const RunResult json = Ctl({"rules", "--json"});
  for (const std::string& printed : {event, listed.Out}) {
    for (const auto& row : table) {
      EXPECT_NE(printed.find(row.shown), std::string::npos) << row.shown << "\n" << printed;
    }
  }
  // Flags any C0 byte except newline, DEL, a lone byte from 0x80 to 0x9F, and the two-byte UTF-8
  // form of C1 (0xC2 followed by 0x80 to 0x9F). For example, "\xc2\x9b" is flagged.
  const auto hasRawControl = [](const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                      static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F) || c1) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(hasRawControl(event)) << event;
  EXPECT_FALSE(hasRawControl(listed.Out)) << listed.Out;
  EXPECT_FALSE(hasRawControl(json.Out)) << json.Out;
  EXPECT_NE(json.Out.find("\\u001b[2J"), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find("\\u009B31m"), std::string::npos) << json.Out;
}

// The administrator sets the operator password; the operator's password never opens a
// command that changes the service.
TEST_F(Korvanectl, TheOperatorPasswordIsSetByTheAdministratorAndOpensNoChanges) {
  // Types `typed` on standard input of 'operator-password'; `extra` adds options such as --remove,
  // and standard error is merged into the returned output.
  const auto setOperator = [&](const std::string& typed, std::vector<std::string> extra = {}) {
    ChildProcess::Options options;
    options.Environment = {"KORVANE_PASSWORD=qopel"};
    options.Input = ChildProcess::Stream::kPipe;
    options.Errors = ChildProcess::Stream::kMerged;
    std::vector<std::string> args = {KORVANECTL_BINARY, "operator-password"};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess ctl(args, std::move(options));
    ctl.Write(typed);
    ctl.CloseInput();
    const int code = ctl.WaitForExit();
    return std::make_pair(code, ctl.Output());
  };
  // Using the administrator's password as the operator password is refused with exit 1.
  EXPECT_EQ(setOperator("qopel\n").first, 1) << "the administrator's own password";
  const auto [code, output] = setOperator("watch-pw\n");
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(output, "operator password set\n");
  // Only the derived key is stored, and the typed text never appears in the settings file.
  EXPECT_EQ(ReadStoredPassword(TIniFile(service.SettingsPath()), kOperatorPasswordKeyName),
            PasswordKey("watch-pw"));
  EXPECT_EQ(ReadText(service.SettingsPath()).find("watch-pw"), std::string::npos);

  // Logging in with the operator password for a changing command is refused with exit 4 and a
  // reason.
  const RunResult asAdmin = Ctl({"remove", "1"}, {"KORVANE_PASSWORD=watch-pw"});
  EXPECT_EQ(asAdmin.ExitCode, 4);
  EXPECT_EQ(asAdmin.Err,
            "korvanectl: login refused: that is the operator password; 'remove' needs the "
            "administrator's\n");
  // --operator with a command that changes the service is refused on the command line with exit 2.
  const RunResult flagged =
      Ctl({"--operator", "settings", "set", "SmtpPort=26"}, {"KORVANE_PASSWORD=watch-pw"});
  EXPECT_EQ(flagged.ExitCode, 2);
  EXPECT_EQ(flagged.Err,
            "korvanectl: 'settings set' needs the administrator's login, not --operator\n");
  EXPECT_TRUE(service.WaitForLog("Control Server: Operator logged in local root"));

  // --remove reads no password and deletes the stored key.
  EXPECT_EQ(setOperator("", {"--remove"}).first, 0);
  EXPECT_EQ(ReadStoredPassword(TIniFile(service.SettingsPath()), kOperatorPasswordKeyName),
            std::nullopt);
}

// A rule that a forged v1/v2c trap could fire is named in the status, as in the log.
TEST_F(Korvanectl, StatusWarnsOfRulesThatAnyTrapSenderCanFire) {
  ASSERT_EQ(Admin({"add", File("two.xml", kTwoRules)}).ExitCode, 0);
  const RunResult status = Ctl({"status"});
  ASSERT_EQ(status.ExitCode, 0) << status.Err;
  // Rule 2 reacts to a device's power-up from any matching address and switches a relay, so it is
  // named. The e-mail rule is not.
  EXPECT_NE(status.Out.find("Warning:        Rule 2 \"Door relay\" (relay output) can be fired "
                            "by SNMP v1/v2c traps from any sender"),
            std::string::npos)
      << status.Out;
  EXPECT_EQ(Occurrences(status.Out, "Warning:"), 1u) << "the e-mail rule is harmless";
  // After a restart, the same warning appears in the service log.
  service.Stop();
  service.Start();
  EXPECT_TRUE(service.WaitForLog("Warning: Rule 2 \"Door relay\" (relay output)"));
}

// A sensor pattern of "*" matches every sensor, so each trap below fires the rule.
constexpr char kSensorRule[] =
    "<Rules><Rule><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Hot</Name>"
    "<Condition><SensName>*</SensName></Condition><Action><PopupEnable>1</PopupEnable>"
    "</Action></Rule></Rules>";

TEST_F(Korvanectl, AlarmsAreListedAcknowledgedMutedAndCleared) {
  ASSERT_EQ(Admin({"add", File("rule.xml", kSensorRule)}).ExitCode, 0);
  EXPECT_EQ(Ctl({"alarms"}).Out, "No alarms.\n");
  const std::string snmp = service.Folder() + "/snmp";
  std::filesystem::create_directories(snmp);
  // Two v2c traps with community "public", one for each sensor, give two open alarms from the same
  // device.
  for (const char* sensor : {"Temperature", "Humidity"}) {
    ASSERT_EQ(RunSnmpTool(snmp, "snmptrap", "-v 2c -c public", service.TrapPort(),
                          SensorTrap(sensor, "alarm")),
              0);
  }
  ASSERT_TRUE(service.WaitForLog("Hot: Showing popup message", std::chrono::seconds(10)));
  // Eventually repeats the listing until both alarms show as open.
  const auto twoOpen = [&] { return Occurrences(Ctl({"alarms"}).Out, " open ") == 2; };
  ASSERT_TRUE(Eventually(twoOpen));
  const RunResult list = Ctl({"alarms"});
  EXPECT_EQ(
      list.Out.rfind("ID  State  Rule   Device              Source       Value   First seen", 0),
      0u)
      << list.Out;
  EXPECT_NE(list.Out.find("1   open   1 Hot  Rack A (127.0.0.1)  Temperature  35.5 C"),
            std::string::npos)
      << list.Out;

  // --until-clear keeps the acknowledgement until the alarm clears, so the JSON shows ackUntil
  // null.
  const RunResult acked = Admin({"ack", "1", "--until-clear", "--comment", "on my way"});
  ASSERT_EQ(acked.ExitCode, 0) << acked.Err;
  EXPECT_EQ(acked.Out, "1 alarm acknowledged until clear\n");
  const RunResult json = Ctl({"alarms", "--json"});
  EXPECT_NE(json.Out.find(R"("id":1,"rule":1,"ruleName":"Hot")"), std::string::npos) << json.Out;
  // Recorded under the role and who had it: here the local user korvanectl runs as.
  EXPECT_NE(json.Out.find(R"("acknowledged":true,"ackBy":"administrator )" + UserText(geteuid())),
            std::string::npos)
      << json.Out;
  EXPECT_NE(json.Out.find(R"("ackComment":"on my way","ackUntil":null)"), std::string::npos);
  // One unknown number makes the command exit 1 and name that number.
  const RunResult unknown = Admin({"ack", "1", "9", "--for", "2h"});
  EXPECT_EQ(unknown.ExitCode, 1);
  EXPECT_EQ(unknown.Err, "korvanectl: No alarm 9\n");

  const RunResult muted =
      Admin({"mute", "device", "127.0.0.*", "--for", "1d", "--comment", "swap"});
  ASSERT_EQ(muted.ExitCode, 0) << muted.Err;
  // The output begins with the mute's number and pattern, followed by its end time.
  EXPECT_EQ(muted.Out.rfind("Mute 1 of device 127.0.0.* until ", 0), 0u) << muted.Out;
  const RunResult mutes = Ctl({"mutes"});
  EXPECT_NE(mutes.Out.find("1   device 127.0.0.*  "), std::string::npos) << mutes.Out;
  EXPECT_NE(mutes.Out.find("  administrator " + UserText(geteuid()) + "  swap"), std::string::npos)
      << mutes.Out;
  EXPECT_EQ(Admin({"unmute", "1"}).Out, "1 mute ended\n");
  EXPECT_EQ(Ctl({"mutes", "--json"}).Out, "[]\n");
  // A second unmute of the same number is refused with exit code 1.
  EXPECT_EQ(Admin({"unmute", "1"}).Err, "korvanectl: No mute 1\n");

  // The alarm follower first lists the open alarms, then prints a line for each change, such as
  // the clear below.
  auto follower = Follow({"alarms", "-f"});
  ASSERT_TRUE(follower->WaitForLine("2   open")) << follower->Output();
  const RunResult cleared = Admin({"clear", "2"});
  ASSERT_EQ(cleared.ExitCode, 0) << cleared.Err;
  EXPECT_EQ(cleared.Out, "1 alarm cleared\n");
  EXPECT_TRUE(follower->WaitForLine(
      "alarm 2 cleared: rule 1 \"Hot\", Humidity on 127.0.0.1 = 35.5, count 1, cleared"))
      << follower->Output();
  EXPECT_EQ(Occurrences(Ctl({"alarms"}).Out, "\n"), 2u) << "the heading and alarm 1";
  // --all also lists cleared alarms.
  const RunResult all = Ctl({"alarms", "--all"});
  EXPECT_NE(all.Out.find("2   cleared"), std::string::npos) << all.Out;
}

// The boxes that send traps: learned from a trap, set and forgotten by the administrator, and
// requests that cannot be carried out end with the service's reason.
TEST_F(Korvanectl, BoxesAreListedSetAndForgotten) {
  // No trap has arrived yet, so no box is known.
  EXPECT_EQ(Ctl({"boxes"}).Out, "No boxes.\n");
  const std::string snmp = service.Folder() + "/snmp";
  std::filesystem::create_directories(snmp);
  ASSERT_EQ(RunSnmpTool(snmp, "snmptrap", "-v 2c -c public", service.TrapPort(),
                        SensorTrap("Temperature", "alarm")),
            0);
  ASSERT_TRUE(
      service.WaitForLog("Box 127.0.0.1 learned from its first trap", std::chrono::seconds(10)));
  const RunResult listed = Ctl({"boxes"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_EQ(listed.Out.rfind("Address    Device  Last trap", 0), 0u) << listed.Out;
  EXPECT_NE(listed.Out.find("127.0.0.1  Rack A  "), std::string::npos) << listed.Out;
  // A newly learned box has one trap, the default silence (off), an automatic port and state ok.
  EXPECT_NE(listed.Out.find("  1      -            default (off)  auto      ok     -"),
            std::string::npos)
      << listed.Out;

  const RunResult set = Admin({"box", "127.0.0.1", "--silence", "2h", "--web-port", "8080"});
  ASSERT_EQ(set.ExitCode, 0) << set.Err;
  // 2h is shown as 7200 s.
  EXPECT_EQ(set.Out, "1 box (127.0.0.1): longest silence 7200 s, web port 8080\n");
  const RunResult json = Ctl({"boxes", "--json"});
  EXPECT_NE(json.Out.find(R"("silence":7200,"silenceInForce":7200,"port":8080,"state":"ok")"),
            std::string::npos)
      << json.Out;

  struct Refused {
    std::vector<std::string> args;
    int exit;
    const char* err;
  };
  // 30 s is below the 60-second minimum and a pattern that matches no box are refused with 1; a
  // box command with no option is refused on the command line with 2.
  for (const Refused& r :
       {Refused{{"box", "127.0.0.1", "--silence", "30s"},
                1,
                "korvanectl: A box's longest silence is 0 (off), the default or at least 60 "
                "seconds\n"},
        Refused{{"box", "10.*", "--forget"}, 1, "korvanectl: No box matches 10.*\n"},
        Refused{{"box", "127.0.0.1"},
                2,
                "korvanectl: box takes --silence or --web-port, or --forget alone\n"}}) {
    const RunResult refused = Admin(r.args);
    EXPECT_EQ(refused.ExitCode, r.exit) << r.args[1];
    // Comparing from "korvanectl: " onward ignores anything printed before the message.
    EXPECT_EQ(refused.Err.substr(refused.Err.find("korvanectl: ")), r.err);
  }
  // The pattern 127.0.0.* matches the one known box, hence "1 box".
  EXPECT_EQ(Admin({"box", "127.0.0.*", "--silence", "off"}).Out,
            "1 box (127.0.0.*): silence rule off\n");
  EXPECT_NE(Ctl({"boxes"}).Out.find("  off  "), std::string::npos);
  // Forgetting removes the box, and the list is empty again.
  EXPECT_EQ(Admin({"box", "127.0.0.*", "--forget"}).Out, "1 box (127.0.0.*) forgotten\n");
  EXPECT_EQ(Ctl({"boxes"}).Out, "No boxes.\n");
}

}  // namespace
}  // namespace korvane::testing
