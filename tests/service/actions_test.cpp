// Every action through the real service, against a real peer on loopback: the client's
// test request runs the action, and the desktop program, the started program, the
// simulated device, the SMTP server, the SMS gateway or the device's SOAP service receives
// it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "devcondition.h"
#include "emailaction.h"
#include "eventually.h"
#include "execdata.h"
#include "localsmsaction.h"
#include "outaction.h"
#include "records.h"
#include "recordtypes.h"
#include "rule.h"
#include "runaction.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "simulatorprocess.h"
#include "soapsmsaction.h"
#include "soundaction.h"
#include "testclient.h"
#include "testdata.h"
#include "testrespdata.h"

namespace korvane::testing {
namespace {

// A script that writes its arguments, one a line, to `file`.
std::string RecorderScript(const std::string& file) {
  // The file name sits inside single quotes and "$@" is quoted, so every argument is written whole
  // on its own line: the arguments "-l" and "0" give "-l\n0\n".
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + file + "'\n";
}

// Reads `process`'s lines until one matches `pattern`; its first group, or "" when none came.
std::string WaitForLine(ChildProcess& process, const std::string& pattern,
                        std::vector<std::string>* seen = nullptr) {
  // Blocks on ReadLine until a line matches or the output ends, and appends every line read to
  // `seen` when it is given. It returns group 1 when the pattern has a group, else the whole
  // match. Lines read here are consumed, so the next call starts after the match.
  const std::regex expression(pattern);
  std::string line;
  while (process.ReadLine(line)) {
    if (seen != nullptr) {
      seen->push_back(line);
    }
    std::smatch match;
    if (std::regex_search(line, match, expression)) {
      return match.size() > 1 ? match[1].str() : match[0].str();
    }
  }
  return "";
}

class ServiceActions : public ::testing::Test {
 protected:
  // Starts the service with `settings` (extra GENERAL lines) and logs in.
  void Start(const std::string& settings = {}) {
    // Settings must be written before the service starts; the admin client then connects to the
    // control port and logs in.
    service.WriteSettings(settings);
    service.Start();
    admin = std::make_unique<TestClient>(service.ControlPort());
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  }

  // Runs the action of a rule named `name` of `actionType`, set up by `configure`, as a test
  // from the client, with an event from 127.0.0.2.
  void RunTest(const std::string& name, int32_t actionType,
               const std::function<void(TCustAction&)>& configure) {
    TTestData request(nullptr);
    request.TestRule().Name = name;
    request.TestRule().SetActionType(actionType);
    request.TestRule().Action().PopupEnable = 0;
    configure(request.TestRule().Action());
    request.TestEvent().IP = "127.0.0.2";
    request.TestEvent().Value = "25 °C";
    admin->SendData(dcTest, 0, Encode(request));
  }

  // The next test answer, or nullopt.
  std::optional<TTestRespData> Answer(std::chrono::milliseconds wait = TestClient::kWait) {
    // Both a timeout and a body that does not decode give nullopt, so tests can assert that no
    // test answer came, as for a shutdown.
    const auto message = admin->WaitForData(dcTest, wait);
    TTestRespData answer;
    if (!message || !Decode(message->body, answer)) {
      return std::nullopt;
    }
    return answer;
  }

  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
};

TEST_F(ServiceActions, LocalActionsReachTheDesktopProgramsOrStartTheirProgram) {
  Start();
  RunTest("Beep", atSound, [](TCustAction& a) { static_cast<TSoundAction&>(a).Sound = "a b.wav"; });
  const auto sound = admin->WaitForData(dcPlaySound);
  ASSERT_TRUE(sound);
  // The sound path reaches the desktop program as its bytes followed by a terminating zero byte.
  EXPECT_EQ(sound->body, (std::vector<uint8_t>{'a', ' ', 'b', '.', 'w', 'a', 'v', 0}));

  RunTest("Desk", atGuiRun, [](TCustAction& a) {
    static_cast<TProgramAction&>(a).Cmd = "/usr/bin/xclock";
    static_cast<TProgramAction&>(a).Params = "-update 1";
  });
  // A GUI program is not started by the service; the client receives the command and its
  // parameters as separate fields.
  const auto request = admin->WaitForData(dcRunProgram);
  ASSERT_TRUE(request);
  TExecData exec("", "");
  ASSERT_TRUE(Decode(request->body, exec));
  EXPECT_EQ(exec.Cmd, "/usr/bin/xclock");
  EXPECT_EQ(exec.Params, "-update 1");

  // The program gets its parameters as arguments, never through a shell.
  const std::string runArgs = service.Folder() + "/run.args";
  // The script's name contains a space. The parameters hold quotes, ';' and $(id): the recorded
  // arguments show "a b" kept together and everything else passed literally, and the touch never
  // runs.
  service.InstallScript("record run", RecorderScript(runArgs));
  const std::string pwned = service.Folder() + "/pwned";
  RunTest("Run", atRun, [&](TCustAction& a) {
    static_cast<TProgramAction&>(a).Cmd = service.Folder() + "/record run";
    static_cast<TProgramAction&>(a).Params = "-x \"a b\" ; touch " + pwned + " $(id)";
  });
  auto answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, 0);
  // The script runs after the test is answered, so its output file is polled until it has content.
  ASSERT_TRUE(Eventually([&] { return ReadText(runArgs).size() > 0; }));
  EXPECT_EQ(ReadText(runArgs), "-x\na b\n;\ntouch\n" + pwned + "\n$(id)\n");
  EXPECT_FALSE(std::filesystem::exists(pwned));
  EXPECT_TRUE(service.WaitForLog("Run: Program '" + service.Folder() +
                                 "/record run' launched successfully"));

  RunTest("Run", atRun, [&](TCustAction& a) {
    static_cast<TProgramAction&>(a).Cmd = service.Folder() + "/none";
  });
  // A program that does not exist answers the test with -1 and logs the failure.
  answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, -1);
  EXPECT_TRUE(service.WaitForLog("Run: Executing program '" + service.Folder() + "/none' failed"));
}

TEST_F(ServiceActions, ShutdownStartsTheHelperBesideTheService) {
  // The shipped helper powers off through systemctl; the test only checks its text and never runs
  // it.
  const std::string shipped = ReadText(KORVANE_SHUTDOWN_SCRIPT);
  EXPECT_NE(shipped.find("systemctl poweroff"), std::string::npos) << shipped;
  Start();
  RunTest("Off", atShutdown, [](TCustAction&) {});
  // With no helper beside the service, the shutdown only logs a failure.
  EXPECT_TRUE(service.WaitForLog("Off: System shutting down failed")) << "no helper installed";

  const std::string args = service.Folder() + "/shutdown.args";
  // A recorder installed under the helper's name receives the arguments the service passes,
  // checked below.
  service.InstallScript("shutdown", RecorderScript(args));
  RunTest("Off", atShutdown, [](TCustAction&) {});
  ASSERT_TRUE(Eventually([&] { return ReadText(args).size() > 0; }));
  EXPECT_EQ(ReadText(args), "-l\n0\n");
  // Waiting 300 ms for an answer shows that a shutdown sends no test answer.
  EXPECT_FALSE(Answer(std::chrono::milliseconds(300))) << "a shutdown answers no test";
}

class RelayOutput : public ServiceActions {
 protected:
  void SetUp() override {
    WriteText(service.Folder() + "/devices.conf",
              "[device]\nmodel = 24\nname = Relays\nmac = 00:0a:59:00:00:21\naddress = "
              "127.0.0.2\nport = 0\n"
              "user = admin\npassword = s3cret\n"
              "output = Siren, 0, 0, 0, 0\noutput = Heater, 0, 1, 0, 0\n"
              "output = Fan, 1, 2, 0, 0\n");
    simulator = std::make_unique<SimulatorProcess>(std::vector<std::string>{
        "--config", service.Folder() + "/devices.conf", "--no-coldstart", "--search-port", "0"});
    ASSERT_TRUE(simulator->Ready());
    webPort = simulator->Devices().at(0).WebPort;
    Start();
  }

  // Runs a test that switches `outId` of the simulated box, addressed by %IP%.
  void Switch(int32_t outId, int32_t outValue) {
    RunTest("Relay", atOut, [&](TCustAction& a) {
      auto& out = static_cast<TOutAction&>(a);
      out.IP = "%IP%";
      out.Port = webPort;
      out.OutID = outId;
      out.OutValue = outValue;
      out.User = "admin";
      out.Pass = "s3cret";
    });
  }

  std::unique_ptr<SimulatorProcess> simulator;
  int webPort = 0;
};

TEST_F(RelayOutput, SwitchesTheSimulatedOutputAndReportsItsState) {
  // Switching on returns result 0 and state 1. The simulator logs the applied POST, and the
  // service logs the XML it posted, with Idx 1, ID 151 and Value 1.
  Switch(151, 1);
  auto answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, 0);
  EXPECT_EQ(answer->OutputState, 1);
  EXPECT_FALSE(WaitForLine(simulator->Process(), R"(POST /setup\.xml \(applied\) -> 200)").empty());
  EXPECT_TRUE(service.WaitForLog("Relay: Set output: Device=127.0.0.2:" + std::to_string(webPort) +
                                 ", OutID=151, Value=1"));
  EXPECT_TRUE(service.WaitForLog(
      "Relay: Set output (XML file): <?xml version=\"1.0\" encoding=\"utf-8\"?><Root>"
      "<BinaryOutSet><Entry><Idx>1</Idx><ID>151</ID><Value>1</Value></Entry></BinaryOutSet>"
      "</Root>"));
  EXPECT_TRUE(service.WaitForLog("Relay: Set output 151 successful"));
  EXPECT_TRUE(service.WaitForLog("Close xml thread [id="));

  // Switching the same output off reports state 0.
  Switch(151, 0);
  answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, 0);
  EXPECT_EQ(answer->OutputState, 0);
}

TEST_F(RelayOutput, RefusedManualControlWrongLoginAndNoDeviceAnswerTheTest) {
  struct Case {
    int32_t outId;
    const char* password;
    int port;  // 0: the simulator's
    int32_t result;
    int32_t outputState;
    const char* logLine;
  } cases[] = {
      {152, "s3cret", 0, -2, 0, "Set output 152 failed. Manual control of output is not allowed."},
      {153, "s3cret", 0, 0, 1, "Set output 153 successful"},  // mode 2, second mode 0
      {151, "wrong", 0, -1, -1, "Set output 151 failed [id="},
      {151, "s3cret", FreePort(), -1, -1, "Set output 151 failed [id="},
  };
  // Output 152 refuses manual control and answers -2 with state 0, while 153 switches and reports
  // state 1. A wrong password, or a port where nothing listens, answers -1 with state -1. Each
  // answer is awaited for up to 15 seconds.
  for (const Case& c : cases) {
    RunTest("Relay", atOut, [&](TCustAction& a) {
      auto& out = static_cast<TOutAction&>(a);
      out.IP = "127.0.0.2";
      out.Port = c.port != 0 ? c.port : webPort;
      out.OutID = c.outId;
      out.User = "admin";
      out.Pass = c.password;
    });
    const auto answer = Answer(std::chrono::seconds(15));
    ASSERT_TRUE(answer) << c.logLine;
    EXPECT_EQ(answer->Result, c.result) << c.logLine;
    EXPECT_EQ(answer->OutputState, c.outputState) << c.logLine;
    EXPECT_TRUE(service.WaitForLog(std::string("Relay: ") + c.logLine)) << c.logLine;
  }

  // A device watchdog's address "-" cannot be opened.
  RunTest("Relay", atOut, [&](TCustAction& a) {
    // Only the address "-" and the port are set; the service cannot open a thread for it, answers
    // -1 and logs id -1.
    auto& out = static_cast<TOutAction&>(a);
    out.IP = "-";
    out.Port = webPort;
  });
  const auto answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, -1);
  EXPECT_TRUE(service.WaitForLog("Relay: Set output error (open thread failed) [id=-1]"));
}

// A rule fired by a real trap: the box that powers up gets its own relay switched on.
TEST_F(ServiceActions, ColdStartOfASimulatedBoxSwitchesItsOwnRelay) {
  // The web port is chosen before the configuration is written, so the rule and the simulated box
  // agree on it before the simulator starts.
  const int webPort = FreePort();
  WriteText(service.Folder() + "/devices.conf",
            "[device]\nmodel = 24\nname = Box\nmac = 00:0a:59:00:00:23\naddress = 127.0.0.2\n"
            "port = " +
                std::to_string(webPort) + "\noutput = Lamp, 0, 0, 0, 0\n");
  Start();
  TRule rule(nullptr);
  rule.Name = "Lamp on";
  rule.SetConditionType(ctDevice);
  static_cast<TDevCondition&>(rule.Condition()).IP = "127.0.0.*";
  rule.SetActionType(atOut);
  auto& out = static_cast<TOutAction&>(rule.Action());
  out.PopupEnable = 0;
  out.IP = "%IP%";
  out.Port = webPort;
  out.OutValue = 2;  // on for an alarm, off for a normal event; a cold start is an alarm
  // The rule is added and its acknowledgement awaited before the simulator starts, so the box's
  // cold-start trap reaches a service that already has the rule.
  admin->SendData(dcRuleAdd, 0, Encode(rule));
  ASSERT_TRUE(admin->WaitForData(dcRuleAdd));

  // The simulator sends its cold start to the service's trap port. The rule, which leaves OutID as
  // constructed, is expected to log output 151 set to 1.
  SimulatorProcess simulator({"--config", service.Folder() + "/devices.conf", "--search-port", "0",
                              "--trap-target", "127.0.0.1:" + std::to_string(service.TrapPort())});
  EXPECT_FALSE(WaitForLine(simulator.Process(), R"(POST /setup\.xml \(applied\) -> 200)").empty());
  EXPECT_TRUE(service.WaitForLog(
      "Lamp on: Set output: Device=127.0.0.2:" + std::to_string(webPort) + ", OutID=151, Value=1"));
  EXPECT_TRUE(service.WaitForLog("Lamp on: Set output 151 successful"));
  // A rule fired by a trap sends no test answer.
  EXPECT_FALSE(Answer(std::chrono::milliseconds(300))) << "only a test is answered";
}

TEST_F(ServiceActions, EmailReachesTheSmtpServerAndLeavesNoFiles) {
  ScratchFolder mails;
  // The SMTP password holds a quote and $(...). It is given to the sink and put into the settings,
  // and afterwards it must not appear in the service log or create the pwned file.
  const std::string password = "pa ss'$(touch " + service.Folder() + "/pwned)";
  ChildProcess smtp({"/usr/bin/python3", KORVANE_SMTPSINK, "--folder", mails.Path(), "--user",
                     "korvane", "--password", password});
  std::string port;
  ASSERT_TRUE(smtp.ReadLine(port));
  // The mail program is installed under the name the service runs and logs.
  service.InstallProgram(KORVANE_MAILSEND_BINARY, "mailsend1.15b5");
  Start("SmtpServer=127.0.0.1\nSmtpPort=" + port +
        "\nSmtpFrom=korvane@example.org\nSmtpAuth=1\nSmtpUser=korvane\nSmtpPass=" + password +
        "\n");

  // The rule name and recipients carry shell syntax; none of it may run.
  const std::string rule = "Cold'; touch " + service.Folder() + "/pwned; '";
  // The subject expands %RULENAME%, %IP% and %VALUE%. Cc holds only spaces, so the only recipient
  // is the To address. The body's line feeds arrive as CRLF and its non-ASCII text as given.
  RunTest(rule, atEmail, [&](TCustAction& a) {
    auto& email = static_cast<TEmailAction&>(a);
    email.To = "ops@example.org";
    email.Cc = "  ";
    email.Subj = "%RULENAME% at %IP%: teplota %VALUE%";
    email.Body = "Čidlo hlásí %VALUE%\nZařízení %IP%";
  });
  const auto answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, 0);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(mails.File("1")); }))
      << ReadText(service.Folder() + "/mailsend1.15b5.log");
  EXPECT_EQ(ReadText(mails.File("1/subject")), rule + " at 127.0.0.2: teplota 25 °C");
  EXPECT_EQ(ReadText(mails.File("1/body")), "Čidlo hlásí 25 °C\r\nZařízení 127.0.0.2\r\n");
  EXPECT_EQ(ReadText(mails.File("1/rcpt")), "ops@example.org\n");
  EXPECT_TRUE(service.WaitForLog(
      ": E-mail message is sending via external application 'mailsend1.15b5'..."));
  EXPECT_TRUE(service.WaitForLog(": See 'mailsend1.15b5.log' for more information"));

  // Counts the files named "email_…" in the service folder; every one must eventually be removed
  // once the mail is sent.
  const auto messageFiles = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(service.Folder())) {
      count += entry.path().filename().string().rfind("email_", 0) == 0 ? 1 : 0;
    }
    return count;
  };
  EXPECT_TRUE(Eventually([&] { return messageFiles() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(service.Folder() + "/pwned"));
  EXPECT_NE(ReadText(service.Folder() + "/mailsend1.15b5.log").find("Send e-mail to ops@"),
            std::string::npos);
  EXPECT_EQ(service.Log().find(password), std::string::npos);
}

TEST_F(ServiceActions, EmailWithoutTheMailProgramOrWithARefusingServerIsLogged) {
  ScratchFolder mails;
  ChildProcess smtp(
      {"/usr/bin/python3", KORVANE_SMTPSINK, "--folder", mails.Path(), "--refuse-rcpt"});
  std::string port;
  ASSERT_TRUE(smtp.ReadLine(port));
  Start("SmtpServer=127.0.0.1\nSmtpPort=" + port + "\nSmtpFrom=korvane@example.org\n");
  const auto send = [&] {
    RunTest("Mail", atEmail, [](TCustAction& a) {
      static_cast<TEmailAction&>(a).To = "nobody@example.org";
      static_cast<TEmailAction&>(a).Subj = "s";
    });
    return Answer();
  };
  // With no mail program installed, the send answers -1 and logs a failure.
  auto answer = send();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, -1);
  EXPECT_TRUE(service.WaitForLog("Mail: Sending e-mail failed"));

  // The server's refusal: the mail program's log has the details, the test its outcome.
  service.InstallProgram(KORVANE_MAILSEND_BINARY, "mailsend1.15b5");
  // With the program installed but the server refusing recipients, the answer is again -1, the
  // program's log records the attempt and the sink stores no mail.
  answer = send();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, -1);
  EXPECT_TRUE(Eventually([&] {
    return ReadText(service.Folder() + "/mailsend1.15b5.log").find("Send e-mail to nobody@") !=
           std::string::npos;
  }));
  EXPECT_FALSE(std::filesystem::exists(mails.File("1")));
}

TEST_F(ServiceActions, LocalSmsReachesTheGatewayInNumberedParts) {
  ScratchFolder spool;
  ChildProcess gateway({KORVANE_SMSGW_BINARY, "--port", "0", "--spool", spool.File("spool")});
  std::string listening;
  ASSERT_TRUE(gateway.ReadLine(listening));
  // The gateway prints its listening address first, and its port is what follows the last ':'.
  const std::string port = listening.substr(listening.rfind(':') + 1);
  Start("LocalSmsIP=127.0.0.1\nLocalSmsPort=" + port + "\n");

  // 165 bytes once the degree sign is gone: parts of 149 and 16 bytes.
  const std::string tail(160, 'x');
  // "%VALUE% " plus 160 x's becomes "25 C " plus 160 x's once the degree sign is dropped, which is
  // 165 bytes. That is sent as parts of 149 and 16 bytes, each prefixed "[n/2] ". The number's
  // spaces and ';' reach the gateway unchanged.
  RunTest("Sms", atLocalSMS, [&](TCustAction& a) {
    auto& sms = static_cast<TLocalSMSAction&>(a);
    sms.Number1 = "+420 777 123; rm";
    sms.Text = "%VALUE% " + tail;
  });
  auto answer = Answer(std::chrono::seconds(15));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, 0);
  const std::string text = "25 C " + tail;
  EXPECT_EQ(WaitForLine(gateway, "^SMS .*"), "SMS +420 777 123; rm\t[1/2] " + text.substr(0, 149));
  EXPECT_EQ(WaitForLine(gateway, "^SMS .*"), "SMS +420 777 123; rm\t[2/2] " + text.substr(149));
  EXPECT_TRUE(service.WaitForLog(
      "Sms: SMS message was forwarded to 'Velmar SMS Send' application to send"));
  EXPECT_NE(ReadText(spool.File("spool")).find("+420 777 123; rm\t[2/2] "), std::string::npos);
}

TEST_F(ServiceActions, UnreachableGatewayFailsEachNumberAndTheNextActionStillRuns) {
  Start("LocalSmsIP=127.0.0.1\nLocalSmsPort=" + std::to_string(FreePort()) + "\n");
  // Number2 is blank and skipped. Each of 111 and 333 fails and is logged on its own, the answer
  // is -1, and the wait allows 30 seconds for the two failures.
  RunTest("Sms", atLocalSMS, [&](TCustAction& a) {
    auto& sms = static_cast<TLocalSMSAction&>(a);
    sms.Number1 = "111";
    sms.Number3 = "333";
    sms.Text = "hello";
  });
  auto answer = Answer(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, -1);
  EXPECT_TRUE(service.WaitForLog("Sms: Sending SMS to number 111 failed"));
  EXPECT_TRUE(service.WaitForLog("Sms: Sending SMS to number 333 failed"));
  // A sound action after the failures still reaches the client, so the service goes on running
  // actions.
  RunTest("Beep", atSound, [](TCustAction&) {});
  EXPECT_TRUE(admin->WaitForData(dcPlaySound));
}

TEST_F(ServiceActions, DeviceSmsIsQueuedByTheSimulatorsSoapService) {
  WriteText(
      service.Folder() + "/devices.conf",
      "[device]\nmodel = 24\nname = Gsm\nmac = 00:0a:59:00:00:22\naddress = 127.0.0.2\nport = 0\n");
  ChildProcess simulator({KORVANE_DEVSIM_BINARY, "--config", service.Folder() + "/devices.conf",
                          "--no-stdin", "--no-coldstart", "--search-port", "0", "--soap-port",
                          "0"});
  // The simulator prints the port of its SOAP SMS service, which the pattern's group captures.
  const std::string port = WaitForLine(simulator, R"(soap sms on 127\.0\.0\.1:(\d+))");
  ASSERT_FALSE(port.empty());
  Start("TsrSmsIP=127.0.0.1\nTsrSmsPort=" + port + "\n");

  // Only Number2 is set, 20 digits long. The text's "<&>" arrives in the queued command as
  // written, and the degree sign is dropped from the value.
  RunTest("Gsm", atSoapSMS, [](TCustAction& a) {
    auto& sms = static_cast<TSoapSMSAction&>(a);
    sms.Number2 = "12345678901234567890";
    sms.Text = "Teplota %VALUE% <&>";
  });
  const auto answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, 0);
  EXPECT_EQ(WaitForLine(simulator, "soap sms 1 .*"),
            "soap sms 1 queue GsmOut cmd SMS number \"12345678901234567890\" text \"Teplota 25 C "
            "<&>\"");
  EXPECT_TRUE(service.WaitForLog("SMS sent successfully: Rslt=0, ID=1"));
}

TEST_F(ServiceActions, UnreachableDeviceSmsIsLoggedAsFailed) {
  Start("TsrSmsIP=127.0.0.1\nTsrSmsPort=" + std::to_string(FreePort()) + "\n");
  // Nothing listens on the chosen port, so the worker fails. The test answer carries that outcome,
  // and the log line may take up to 30 seconds to appear.
  RunTest("Gsm", atSoapSMS, [](TCustAction& a) {
    static_cast<TSoapSMSAction&>(a).Number1 = "123";
    static_cast<TSoapSMSAction&>(a).Text = "x";
  });
  const auto answer = Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Result, -1) << "the test is answered with the worker's outcome";
  EXPECT_TRUE(service.WaitForLog("Sending SMS failed: Rslt=0, ID=0", std::chrono::seconds(30)));
}

}  // namespace
}  // namespace korvane::testing
