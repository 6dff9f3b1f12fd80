// The actions' own work after the pop-up, against a fake engine: what they send to the
// desktop programs, what they start, which way out an SMS takes, and the relay action's
// checks that need no device.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "emailaction.h"
#include "emailjob.h"
#include "enginemessages.h"
#include "eventually.h"
#include "execdata.h"
#include "fakeruleowner.h"
#include "guirunaction.h"
#include "localsmsaction.h"
#include "messageposter.h"
#include "outaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "runaction.h"
#include "scratchfolder.h"
#include "shutdownaction.h"
#include "smsways.h"
#include "soapsmsaction.h"
#include "soundaction.h"
#include "testrespdata.h"

namespace korvane {
namespace {

using testing::Eventually;
using testing::FakeRuleOwner;
using testing::ReadText;
using testing::ScratchFolder;
using testing::WriteText;

// Records the SMS handed to it; numbers in `failing` fail.
class RecordingSmsWays : public TSmsWays {
 public:
  // Stands in for the local gateway. An unreachable number returns kUnreachable with a connection
  // error in the report, the failing number returns -1, and any other number returns 0. Every call
  // is recorded as "local address:port number text".
  int SendLocal(const std::string& address, int port, const std::string& number,
                const std::string& text, std::string& report) override {
    calls.push_back("local " + address + ":" + std::to_string(port) + " " + number + " " + text);
    if (number == unreachable) {
      report += "Error connecting to server " + address + "\r\n";
      return kUnreachable;
    }
    report += number == failing ? "Error sending\r\n" : "Sms sent to server OK\r\n";
    return number == failing ? -1 : 0;
  }
  bool StartSoap(const std::string& ip, int port, const std::string& service,
                 const std::string& number, const std::string& text,
                 std::shared_ptr<TMessagePoster> poster, std::shared_ptr<TRunLimit::TSlot> slot,
                 TFinished finished) override {
    calls.push_back("soap " + ip + ":" + std::to_string(port) + "/" + service + " " + number + " " +
                    text);
    // Posts WM_SMS_SENT as a worker's report, so the action's follow-up shows in owner.posted.
    poster->Post(WM_SMS_SENT, 0, 1);
    workers.push_back(std::move(slot));  // the worker runs until the test ends it
    // The slot is kept even for a failing number, so it keeps counting against the rule until
    // workers is cleared.
    if (number == failing) {
      return false;
    }
    // finished is called only on success, and with true.
    if (finished) {
      finished(true);
    }
    return true;
  }

  std::vector<std::string> calls;
  std::vector<std::shared_ptr<TRunLimit::TSlot>> workers;
  std::string failing;
  std::string unreachable;
};

class Actions : public ::testing::Test {
 protected:
  Actions() : rule(&owner) {
    rule.ID = 7;
    rule.Name = "Rack";
    owner.serviceFolder = folder.Path();
    owner.smsWays = &ways;
  }

  template <class T>
  T& Use(int32_t actionType) {
    // Switching the type replaces the rule's action, and pop-ups are turned off so only the
    // action's own work is sent and logged. The cast below is valid only when actionType matches
    // T.
    rule.SetActionType(actionType);
    rule.Action().PopupEnable = 0;
    return static_cast<T&>(rule.Action());
  }

  // The rule's action as an SMS through the local gateway at 127.0.0.5:4000.
  TLocalSMSAction& UseLocalSms(const std::string& number1, const std::string& number2,
                               const std::string& number3, const std::string& text) {
    owner.global.LocalSmsIP = "127.0.0.5";
    owner.global.LocalSmsPort = 4000;
    auto& sms = Use<TLocalSMSAction>(atLocalSMS);
    sms.Number1 = number1;
    sms.Number2 = number2;
    sms.Number3 = number3;
    sms.Text = text;
    return sms;
  }

  std::unique_ptr<TRuleData> Event(int32_t kind = ekSensorTrap,
                                   const std::string& state = "alarm") {
    auto event = std::make_unique<TRuleData>(esTrap, kind);
    event->State = state;
    // Value and IP fill %VALUE% and %IP% in the texts under test.
    event->Value = "25 °C";
    event->IP = "127.0.0.9";
    return event;
  }

  // The Result of every test answer sent so far.
  std::vector<int32_t> TestAnswers() const {
    std::vector<int32_t> results;
    for (const auto& sent : owner.sent) {
      TTestRespData answer;
      // Only dcTest messages that decode are counted, so pop-ups and desktop requests in
      // owner.sent are ignored.
      if (sent.dataCode == dcTest &&
          answer.ReadBinary(sent.body.data(), static_cast<int>(sent.body.size())) > 0) {
        results.push_back(answer.Result);
      }
    }
    return results;
  }

  bool Logged(const std::string& line) const {
    for (const auto& l : owner.lines) {
      // Every log line carries the rule name as the prefix "Rack: ".
      if (l == "Rack: " + line) {
        return true;
      }
    }
    return false;
  }

  ScratchFolder folder;
  FakeRuleOwner owner;
  RecordingSmsWays ways;
  TRule rule;
};

TEST_F(Actions, SoundAndRunApplicationRequestsReachTheDesktopPrograms) {
  auto& sound = Use<TSoundAction>(atSound);
  sound.Sound = "/usr/share/sounds/alarm.wav";
  auto owned = Event(ekTest);
  TRuleData& event = *owned;
  EXPECT_EQ(sound.Execute(event), 0);
  ASSERT_EQ(owner.sent.size(), 1u);
  EXPECT_EQ(owner.sent[0].dataCode, dcPlaySound);
  EXPECT_EQ(owner.sent[0].value, 7);
  const std::string path = "/usr/share/sounds/alarm.wav";
  std::vector<uint8_t> expected(path.begin(), path.end());
  // The path is sent with its terminating zero byte.
  expected.push_back(0);
  EXPECT_EQ(owner.sent[0].body, expected);
  EXPECT_TRUE(Logged("Play sound action processing..."));

  sound.Sound.clear();
  sound.Execute(event);
  EXPECT_EQ(owner.sent.back().body, std::vector<uint8_t>{0}) << "an empty path is one zero byte";

  owner.sent.clear();
  auto& gui = Use<TGuiRunAction>(atGuiRun);
  gui.Cmd = "/usr/bin/xterm";
  gui.Params = "-e 'top; id'";
  EXPECT_EQ(gui.Execute(event), 0);
  ASSERT_EQ(owner.sent.size(), 1u) << "no test answer for a sound or an application";
  EXPECT_EQ(owner.sent[0].dataCode, dcRunProgram);
  TExecData request("", "");
  const auto& body = owner.sent[0].body;
  ASSERT_GT(request.ReadBinary(body.data(), static_cast<int>(body.size())), 0);
  EXPECT_EQ(request.Cmd, "/usr/bin/xterm");
  EXPECT_EQ(request.Params, "-e 'top; id'");
  EXPECT_TRUE(Logged("Run application action processing..."));
}

TEST_F(Actions, RepeatedEventsShowOnlyTheirPopup) {
  // RepeatOnly makes every action type stop after its pop-up. Exactly one dcEvent is sent and no
  // SMS gateway is called.
  for (const int32_t type :
       {atSound, atRun, atGuiRun, atShutdown, atLocalSMS, atSoapSMS, atEmail, atOut}) {
    rule.SetActionType(type);
    owner.lines.clear();
    owner.sent.clear();
    auto owned = Event(ekTest);
    TRuleData& event = *owned;
    event.RepeatOnly = 1;
    EXPECT_EQ(rule.Action().Execute(event), 0) << type;
    ASSERT_EQ(owner.sent.size(), 1u) << type;
    EXPECT_EQ(owner.sent[0].dataCode, dcEvent) << type;
    EXPECT_EQ(owner.lines.back(), "Rack: Showing popup message...") << type;
  }
  EXPECT_TRUE(ways.calls.empty());
}

TEST_F(Actions, RunViaServiceStartsTheProgramWithoutAShellAndAnswersTheTest) {
  const std::string record = folder.File("argv");
  ::setenv("KORVANE_RECORD", record.c_str(), 1);
  auto& run = Use<TRunAction>(atRun);
  run.Cmd = KORVANE_ARGV_RECORDER;
  // The recorded arguments show the parameters split on spaces, with quotes grouping words and
  // being removed. ";" and "$(touch" arrive as plain arguments, and the touch never runs, so no
  // shell reads them.
  run.Params = "-x \"two words\" ';' $(touch " + folder.File("pwned") + ")";
  auto owned = Event(ekTest);
  TRuleData& event = *owned;
  EXPECT_EQ(run.Execute(event), 0);
  EXPECT_TRUE(Logged("Run via service action processing..."));
  EXPECT_TRUE(Logged("Program '" + run.Cmd + "' launched successfully"));
  // The test is answered with 0 as soon as the program has started, without waiting for it to end.
  EXPECT_EQ(TestAnswers(), std::vector<int32_t>{0});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(ReadText(record), std::string(KORVANE_ARGV_RECORDER) + '\0' + "-x" + '\0' +
                                  "two words" + '\0' + ";" + '\0' + "$(touch" + '\0' +
                                  folder.File("pwned") + ")" + '\0');
  EXPECT_FALSE(std::filesystem::exists(folder.File("pwned")));
  ::unsetenv("KORVANE_RECORD");

  owner.sent.clear();
  // A program that does not exist fails the action at once with -1 and answers the test with -1.
  run.Cmd = folder.File("missing program");
  EXPECT_EQ(run.Execute(event), -1);
  EXPECT_TRUE(Logged("Executing program '" + run.Cmd + "' failed"));
  EXPECT_EQ(TestAnswers(), std::vector<int32_t>{-1});
}

TEST_F(Actions, ShutdownStartsTheHelperBesideTheServiceAndSendsNoTestAnswer) {
  auto& shutdown = Use<TShutdownAction>(atShutdown);
  auto owned = Event(ekTest);
  TRuleData& event = *owned;
  EXPECT_EQ(shutdown.Execute(event), -1) << "no helper yet";
  EXPECT_TRUE(Logged("System shutdown processing..."));
  EXPECT_TRUE(Logged("System shutting down failed"));

  const std::string record = folder.File("argv");
  ::setenv("KORVANE_RECORD", record.c_str(), 1);
  // The recorder, copied in as "shutdown" beside the service, becomes the helper, and it is
  // started with "-l" and "0".
  std::filesystem::copy_file(KORVANE_ARGV_RECORDER, folder.File("shutdown"));
  EXPECT_EQ(shutdown.Execute(event), 0);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(ReadText(record), folder.File("shutdown") + '\0' + "-l" + '\0' + "0" + '\0');
  ::unsetenv("KORVANE_RECORD");
  // Shutdown answers no test, neither after the failed run nor after the successful one.
  EXPECT_TRUE(TestAnswers().empty());
}

TEST_F(Actions, LocalSmsGoesToEachNumberThroughTheGatewaySettings) {
  // Number2 holds only spaces and is skipped. The text expands %VALUE% and %IP% from the event.
  auto& sms = UseLocalSms("+420 1", "  ", "+420 3", "%VALUE% at %IP%");
  ways.failing = "+420 3";
  auto owned = Event(ekTest);
  TRuleData& event = *owned;
  // The failure of any one number makes the whole firing return -1, after the other numbers have
  // still been tried.
  EXPECT_EQ(sms.Execute(event), -1);
  EXPECT_EQ(ways.calls,
            (std::vector<std::string>{"local 127.0.0.5:4000 +420 1 25 °C at 127.0.0.9",
                                      "local 127.0.0.5:4000 +420 3 25 °C at 127.0.0.9"}));
  EXPECT_TRUE(Logged("Send SMS via local GSM modem processing..."));
  EXPECT_TRUE(Logged("SMS message was forwarded to 'Velmar SMS Send' application to send"));
  EXPECT_TRUE(Logged("Sending SMS to number +420 3 failed"));
  EXPECT_EQ(TestAnswers(), std::vector<int32_t>{-1});

  // No number at all: the test is answered as failed, not left without an answer.
  owner.sent.clear();
  sms.Number1 = sms.Number3 = "";
  // With every number empty, the action still sends a failed test answer rather than none.
  EXPECT_EQ(sms.Execute(event), -1);
  EXPECT_TRUE(Logged("No targed number is set"));
  EXPECT_TRUE(Logged("Sending SMS failed: no target number"));
  EXPECT_EQ(TestAnswers(), std::vector<int32_t>{-1});
}

// A gateway that did not take a connection in time is not tried again in the same firing;
// the gateway client's texts go to the log.
TEST_F(Actions, LocalSmsGivesUpTheFiringAfterTheGatewayTimedOut) {
  auto& sms = UseLocalSms("+420 1", "+420 2", "+420 3", "hot");
  // The first number cannot be reached, so the other numbers are not offered to the gateway. The
  // test checks the failure lines of the first and third numbers.
  ways.unreachable = "+420 1";
  auto owned = Event(ekTest);
  EXPECT_EQ(sms.Execute(*owned), -1);
  EXPECT_EQ(ways.calls, std::vector<std::string>{"local 127.0.0.5:4000 +420 1 hot"});
  EXPECT_TRUE(Logged("Error connecting to server 127.0.0.5"));
  EXPECT_TRUE(Logged("Sending SMS to number +420 1 failed"));
  EXPECT_TRUE(Logged("Sending SMS to number +420 3 failed"));

  // The next firing tries again.
  ways.calls.clear();
  ways.unreachable.clear();
  // Nothing carries over from the timed-out firing: all three numbers go to the gateway.
  EXPECT_EQ(sms.Execute(*owned), 0);
  EXPECT_EQ(ways.calls.size(), 3u);
  EXPECT_TRUE(Logged("Sms sent to server OK"));
}

TEST_F(Actions, DeviceSmsStartsAWorkerPerNumberThatReportsToTheEngine) {
  owner.global.TsrSmsIP = "127.0.0.6";
  owner.global.TsrSmsPort = 8080;
  owner.global.TsrSmsService = "sms.xml";
  auto& sms = Use<TSoapSMSAction>(atSoapSMS);
  // A 20-digit number reaches the worker unchanged.
  sms.Number2 = "12345678901234567890";
  sms.Text = "Hot %VALUE%";
  auto owned = Event(ekTest);
  TRuleData& event = *owned;
  EXPECT_EQ(sms.Execute(event), 0);
  EXPECT_EQ(ways.calls,
            std::vector<std::string>{"soap 127.0.0.6:8080/sms.xml 12345678901234567890 Hot 25 °C"});
  // The test is answered once the worker has reported, through the engine.
  ASSERT_EQ(owner.posted.size(), 2u);
  EXPECT_EQ(owner.posted[0].message, WM_SMS_SENT);
  EXPECT_EQ(owner.posted[1].message, WM_TEST_RESULT);
  EXPECT_EQ(owner.posted[1].wParam, 0);
  EXPECT_TRUE(Logged("Send SMS via Tessaro GSM modem processing..."));
  EXPECT_TRUE(TestAnswers().empty()) << "not before the worker's report";

  owner.smsWays = nullptr;  // a program without the ways out
  owner.posted.clear();
  // Without smsWays the action fails and still posts a test result of -1.
  EXPECT_EQ(sms.Execute(event), -1);
  ASSERT_EQ(owner.posted.size(), 1u);
  EXPECT_EQ(owner.posted[0].message, WM_TEST_RESULT);
  EXPECT_EQ(owner.posted[0].wParam, -1);
}

// What the mail program would fail on later, in its own log, fails the action at once and
// says why; nothing is written.
TEST_F(Actions, EmailThatCannotGoFailsBeforeWritingAnything) {
  auto& email = Use<TEmailAction>(atEmail);
  // In order: no SMTP server, no recipient, then a mail program that does not exist in the service
  // folder.
  const struct {
    const char* server;
    const char* to;
    std::string line;
  } cases[] = {
      {"", "ops@example.org", "Sending e-mail failed: no SMTP server in the global settings"},
      {"127.0.0.1", "", "Sending e-mail failed: no recipient"},
      {"127.0.0.1", "ops@example.org",
       "Sending e-mail failed: the mail program " + folder.File(TEmailJob::kMailerName) +
           " cannot be run"},
  };
  for (const auto& c : cases) {
    owner.global.SmtpServer = c.server;
    email.To = c.to;
    owner.sent.clear();
    auto owned = Event(ekTest);
    EXPECT_EQ(email.Execute(*owned), -1) << c.line;
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(TestAnswers(), std::vector<int32_t>{-1}) << c.line;
    // The service folder stays empty, so none of these failures leaves a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << c.line;
  }
}

// A tested e-mail is answered with the mail program's outcome, once it has ended.
TEST_F(Actions, EmailTestIsAnsweredWithTheMailProgramsOutcome) {
  std::mutex mutex;
  std::vector<intptr_t> answers;  // WM_TEST_RESULT as posted from the reaping thread
  // The callback runs on the reaping thread, so answers is only touched under the mutex.
  owner.poster = std::make_shared<TMessagePoster>([&](uint32_t m, intptr_t w, intptr_t) {
    std::lock_guard lock(mutex);
    if (m == WM_TEST_RESULT) {
      answers.push_back(w);
    }
  });
  owner.global.SmtpServer = "127.0.0.1";
  auto& email = Use<TEmailAction>(atEmail);
  email.To = "ops@example.org";
  for (const int exitCode : {0, 3}) {
    // The mail program is a script exiting with 0 or 3. Exit 0 becomes the answer 0, and any other
    // code becomes -1.
    WriteText(folder.File(TEmailJob::kMailerName),
              "#!/bin/sh\nexit " + std::to_string(exitCode) + "\n");
    ::chmod(folder.File(TEmailJob::kMailerName).c_str(), 0700);
    {
      std::lock_guard lock(mutex);
      answers.clear();
    }
    owner.sent.clear();
    auto owned = Event(ekTest);
    EXPECT_EQ(email.Execute(*owned), 0) << "started";
    // Execute returns once the program has started. The answer comes only after it ends.
    EXPECT_TRUE(TestAnswers().empty()) << "not before the mail program has ended";
    EXPECT_TRUE(Eventually([&] {
      std::lock_guard lock(mutex);
      return !answers.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, std::vector<intptr_t>{exitCode == 0 ? 0 : -1}) << exitCode;
  }
}

// A program that runs until `release` exists: a child that the test ends when it chooses.
void InstallWaiter(const std::string& path, const std::string& release) {
  // Polls every 0.02 s for the release file and exits once it appears.
  WriteText(path, "#!/bin/sh\nwhile [ ! -e '" + release + "' ]; do sleep 0.02; done\n");
  ::chmod(path.c_str(), 0700);
}

// Every action that starts a program counts it against the rule's limit until the program
// has ended; firings beyond the limit start nothing and are counted as skipped.
TEST_F(Actions, ProgramsOfOneRuleRunAtMostTheLimitAtOnce) {
  // With a limit of 2, the first two of five firings start and hold their slots. The other three
  // return -1 and are counted as skipped.
  owner.actionRunLimit = 2;
  owner.global.SmtpServer = "127.0.0.1";
  const std::string release = folder.File("release");
  InstallWaiter(folder.File("waiter"), release);
  InstallWaiter(folder.File(TShutdownAction::kHelperName), release);
  InstallWaiter(folder.File(TEmailJob::kMailerName), release);
  struct Case {
    int32_t type;
    std::string started;  // the line of a firing that starts its program
  } cases[] = {{atRun, "Run via service action processing..."},
               {atShutdown, "System shutdown processing..."},
               {atEmail, "Send e-mail processing..."}};
  for (const Case& c : cases) {
    rule.SetActionType(c.type);
    rule.Action().PopupEnable = 0;
    if (c.type == atRun) {
      static_cast<TRunAction&>(rule.Action()).Cmd = folder.File("waiter");
    } else if (c.type == atEmail) {
      static_cast<TEmailAction&>(rule.Action()).To = "ops@example.org";
    }
    // Removing the release file makes the waiters block. It may still be there from the previous
    // case.
    std::filesystem::remove(release);
    owner.lines.clear();
    std::vector<int> results;
    for (int firing = 0; firing < 5; ++firing) {
      results.push_back(rule.Action().Execute(*Event()));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, -1, -1})) << c.type;
    EXPECT_EQ(std::count(owner.lines.begin(), owner.lines.end(), "Rack: " + c.started), 2)
        << c.type;
    EXPECT_EQ(rule.Runs().Running(), 2) << c.type;
    // TakeSkipped returns the count and resets it, so a second call gives 0.
    EXPECT_EQ(rule.Runs().TakeSkipped(), 3u) << c.type;
    EXPECT_EQ(rule.Runs().TakeSkipped(), 0u) << c.type;

    WriteText(release, "");
    ASSERT_TRUE(Eventually([&] { return rule.Runs().Running() == 0; })) << c.type;
    EXPECT_EQ(rule.Action().Execute(*Event()), 0) << c.type << ": runs again once they ended";
    // Waiting again means the next case starts with no programs running.
    ASSERT_TRUE(Eventually([&] { return rule.Runs().Running() == 0; })) << c.type;
  }
}

// The SMS workers count the same way, one per number; the count belongs to the rule, so an
// edit of the rule does not free the slots of workers still running.
TEST_F(Actions, DeviceSmsWorkersCountAgainstTheRulesLimit) {
  owner.actionRunLimit = 2;
  auto& sms = Use<TSoapSMSAction>(atSoapSMS);
  sms.Number1 = "+420 1";
  sms.Number2 = "+420 2";
  sms.Number3 = "+420 3";
  // A limit of 2 and three numbers: two workers start, the third number is skipped and logged as
  // failed, and the firing returns -1.
  EXPECT_EQ(sms.Execute(*Event()), -1);
  EXPECT_EQ(ways.calls.size(), 2u);
  EXPECT_TRUE(Logged("Sending SMS to number +420 3 failed"));
  EXPECT_EQ(rule.Runs().Running(), 2);
  EXPECT_EQ(rule.Runs().TakeSkipped(), 1u);

  // The new action shares the rule's run count, so the SMS slots still held block it.
  auto& run = Use<TRunAction>(atRun);
  run.Cmd = "/bin/true";
  EXPECT_EQ(run.Execute(*Event()), -1) << "the workers still run";
  EXPECT_EQ(rule.Runs().TakeSkipped(), 1u);

  ways.workers.clear();  // they end
  // Destroying the kept slots frees them at once.
  EXPECT_EQ(rule.Runs().Running(), 0);
  EXPECT_EQ(run.Execute(*Event()), 0);
}

// OutValue 0 and 1 send fixed values. 2 follows the state (alarm gives 1, normal gives 0) and 3
// inverts it. The state is matched regardless of case, as "Normal" and "NORMAL" show.
TEST_F(Actions, RelayValueFollowsTheEventStateAndBadTargetsFailAtOnce) {
  struct Case {
    int32_t outValue;
    const char* state;
    int expected;
  } cases[] = {{0, "alarm", 0},  {1, "normal", 1}, {2, "alarm", 1},
               {2, "Normal", 0}, {3, "alarm", 0},  {3, "NORMAL", 1}};
  auto& out = Use<TOutAction>(atOut);
  // %IP% is expanded from the event, giving 127.0.0.9.
  out.IP = "%IP%";
  out.Port = 0;  // stops each run right after the value is logged
  for (const Case& c : cases) {
    out.OutValue = c.outValue;
    owner.lines.clear();
    owner.sent.clear();
    auto owned = Event(ekTest, c.state);
    TRuleData& event = *owned;
    EXPECT_EQ(out.Execute(event), -1);
    EXPECT_TRUE(
        Logged("Set output: Device=127.0.0.9:0, OutID=151, Value=" + std::to_string(c.expected)))
        << c.outValue << " " << c.state;
    EXPECT_TRUE(Logged("Device IP addres or port is not valid"));
    EXPECT_EQ(TestAnswers(), std::vector<int32_t>{-1});
  }

  owner.lines.clear();
  // OutValue 4 is outside 0 to 3, so the action fails before logging any output line.
  out.OutValue = 4;
  out.Port = 80;
  auto owned = Event(ekTest);
  TRuleData& event = *owned;
  EXPECT_EQ(out.Execute(event), -1);
  EXPECT_EQ(owner.lines.back(), "Rack: Set output action processing...") << "no further line";

  // A prompt text or a blank address fails the address check.
  for (const char* address : {"<Enter IP address>", "   "}) {
    out.OutValue = 1;
    out.IP = address;
    EXPECT_EQ(out.Execute(event), -1);
    EXPECT_EQ(owner.lines.back(), "Rack: Device IP addres or port is not valid") << address;
  }
}

TEST(TOutAction, SetupDocumentNumbersTheOutputFromOne) {
  // The second argument is written one higher as Idx: index 1 becomes 2.
  EXPECT_EQ(TOutAction::SetupDocument(152, 1),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><BinaryOutSet><Entry><Idx>2</Idx>"
            "<ID>152</ID><Value>1</Value></Entry></BinaryOutSet></Root>");
}

}  // namespace
}  // namespace korvane
