// Test Action in the rule editor: the request with its sample event reaches the real
// service, which runs the action against loopback peers (its own helper programs, the
// simulated device); the answer comes back into the editor's boxes and relay test dialog.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "controlprotocol.h"
#include "editorsupport.h"
#include "emailjob.h"
#include "numbertext.h"
#include "recordtypes.h"
#include "rule.h"
#include "scratchfolder.h"
#include "testform.h"

namespace korvane::testing {
namespace {

// Tests the rule editor's Test button against a running service. Each test scripts the editor with
// ModalScript, presses Test, and checks three things: the single message box the answer brings,
// the commands in host.Sent, and events in host.Events. Effects are also checked through small
// shell scripts installed in the service's folder; a recorder script saves its arguments to a file
// that the test polls. RelayTest starts a device simulator and reads its web port from the
// simulator's output before the base fixture's SetUp runs. TestRelay adds two steps for the relay
// test dialog: one while the test is pending, and one matched only once the dialog is no longer
// testing.
void Click(const QWidget& form, const char* button) {
  Find<QAbstractButton>(form, button).click();
}

// A script that writes its arguments, one a line, to `file`.
std::string RecorderScript(const std::string& file) {
  // Each argument is printed on a line of its own, so a call with "-l" and "0" reads back as
  // "-l\n0\n". The file is overwritten on each call.
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + file + "'\n";
}

using RuleTesting = EditorTest;

TEST_F(RuleTesting, ShutdownIsTestedOnlyAfterYes) {
  const std::string args = service.Folder() + "/shutdown.args";
  // The recorder takes the name "shutdown"; the Yes case expects the service's shutdown test to
  // call it, and its args file shows whether it ran.
  service.InstallScript("shutdown", RecorderScript(args));
  // No comes first, so its "never ran" check sees an empty args file; the Yes pass then fills it.
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
    host.Sent.clear();
    TRule rule(nullptr);
    ModalScript script;
    script
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          SetControl(form, "ActionComboBox", "7");
          Click(form, "TestBitBtn");
        })
        .Box(answer)
        .On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
    RunEditor(rule, 0, script);
    ASSERT_EQ(script.Boxes.size(), 1u);
    EXPECT_EQ(service.Log().find(".exe"), std::string::npos) << "the programs have no .exe here";
    EXPECT_EQ(script.Boxes[0].Title, "Confirmation");
    EXPECT_EQ(script.Boxes[0].Text, "Are you sure you want to test shutdown computer just now?");
    EXPECT_EQ(script.Boxes[0].Icon, QMessageBox::Question);
    EXPECT_EQ(script.Boxes[0].DefaultButton, QMessageBox::No);
    if (answer == QMessageBox::No) {
      EXPECT_TRUE(host.Sent.empty());
      // For No, a short 300 ms wait must see the args file stay empty, meaning the helper never
      // ran.
      EXPECT_FALSE(QTest::qWaitFor([&] { return !ReadText(args).empty(); }, 300));
    } else {
      EXPECT_EQ(host.Sent, std::vector<int32_t>{dcTest});
      // These are the arguments expected for the shutdown helper: "-l" and "0".
      EXPECT_TRUE(QTest::qWaitFor([&] { return ReadText(args) == "-l\n0\n"; }, 10000));
    }
  }
}

TEST_F(RuleTesting, TheTestCarriesTheRuleAsEditedAndTheSampleEvent) {
  const std::string args = service.Folder() + "/run.args";
  service.InstallScript("record", RecorderScript(args));
  TRule rule(nullptr);
  ModalScript script;
  script
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        SetControl(form, "NameEdit", "Hot rack");
        SetControl(form, "ActionComboBox", "3");
        SetControl(form, "CmdEdit", QString::fromStdString(service.Folder() + "/record"));
        SetControl(form, "ParamsEdit", "--from test");
        SetControl(form, "MessageCheck", "1");
        // Every placeholder, separated by "|", so the event's Message shows how each one was
        // filled from the sample event.
        SetControl(form, "EventAlarmMsgEdit", "%RULENAME%|%SENSORNAME%|%IP%|%VALUE%|%STATE%|%MAC%");
        Click(form, "TestBitBtn");
      })
      .Box()
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
  RunEditor(rule, 0, script);
  ASSERT_EQ(script.Boxes.size(), 1u);
  EXPECT_EQ(script.Boxes[0].Icon, QMessageBox::Information);
  EXPECT_EQ(script.Boxes[0].Text, "Program launched successfully");
  // "--from test" reaches the program as two separate arguments.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadText(args) == "--from\ntest\n"; }, 10000));

  // The service also reports the test back to the host as an event; the last one received belongs
  // to this test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host.Events.empty(); }, 10000));
  const TRuleData& event = *host.Events.back();
  EXPECT_EQ(event.Kind, ekTest);
  EXPECT_EQ(event.RuleName, "Hot rack");
  EXPECT_EQ(event.SensorName, "Sensor TEST");
  EXPECT_EQ(event.DeviceName, "Tessaro TEST");
  EXPECT_EQ(event.IP, "192.168.1.99");
  EXPECT_EQ(event.MAC, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(event.State, "alarm");
  // The expected value is built with RealToText(10.5), so the check holds whatever decimal form
  // that function produces.
  EXPECT_EQ(event.Value, RealToText(10.5).toStdString());
  EXPECT_EQ(event.Unit, "C");
  // %RULENAME% is the name typed into the editor; every other field comes from the fixed sample
  // event.
  EXPECT_EQ(event.Message,
            "Hot rack|Sensor TEST|192.168.1.99|" + event.Value + "|alarm|AA:BB:CC:DD:EE:FF");
}

// With the connection gone a test would never be answered: the user is told at once.
TEST_F(RuleTesting, ATestThatCannotBeSentSaysSo) {
  // The connection is dropped before the editor opens, so Test has nowhere to send.
  host.Disconnect();
  TRule rule(nullptr);
  ModalScript script;
  script
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        SetControl(form, "ActionComboBox", QString::number(atRun));
        SetControl(form, "CmdEdit", "/bin/true");
        Click(form, "TestBitBtn");
      })
      .Box()
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
  RunEditor(rule, 0, script);
  ASSERT_EQ(script.Boxes.size(), 1u);
  EXPECT_EQ(script.Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(script.Boxes[0].Text, "The test was not sent: no connection to Korvane Service.");
}

TEST_F(RuleTesting, AnswersShowAsInformationOrError) {
  const std::string helper = service.Folder() + "/record";
  // All cases share one service, so installed helpers stay in place for later cases and order
  // matters. "no mail program" runs before any mailer exists. "no recipient" runs while the
  // failing mailer is installed, and the last case replaces it with one that exits 0.
  const struct {
    const char* what;
    int action;
    std::function<void(ServiceProcess&)> install;
    std::vector<std::pair<const char*, QString>> fields;
    QMessageBox::Icon icon;
    QString text;
  } cases[] = {
      {"program started",
       atRun,
       [&](ServiceProcess& s) { s.InstallScript("record", RecorderScript(helper + ".args")); },
       {{"CmdEdit", QString::fromStdString(helper)}},
       QMessageBox::Information,
       "Program launched successfully"},
      {"program missing",
       atRun,
       nullptr,
       {{"CmdEdit", QString::fromStdString(service.Folder() + "/missing")}},
       QMessageBox::Critical,
       "Executing program failed!\n\nCheck LOG messages for details."},
      {"no SMS gateway listening",
       atLocalSMS,
       nullptr,
       {{"SMSNumber1Label", "123"}, {"SMSTextLabel", "x"}},
       QMessageBox::Critical,
       "Sending SMS failed!\n\nCheck LOG messages for details."},
      // The device's SMS service does not answer: the test says what happened, not that the
      // SMS went on its way.
      {"no device SMS service listening",
       atSoapSMS,
       nullptr,
       {{"SMSNumber1Label", "123"}, {"SMSTextLabel", "x"}},
       QMessageBox::Critical,
       "Sending SMS failed!\n\nCheck LOG messages for details."},
      {"no SMS number",
       atLocalSMS,
       nullptr,
       {{"SMSTextLabel", "x"}},
       QMessageBox::Critical,
       "Sending SMS failed!\n\nCheck LOG messages for details."},
      {"no mail program",
       atEmail,
       nullptr,
       {{"EmailToLabel", "ops@example.org"}},
       QMessageBox::Critical,
       "Sending e-mail message failed!\n\nCheck LOG messages for details."},
      {"mail program fails (no SMTP server answers)",
       atEmail,
       [](ServiceProcess& s) { s.InstallScript(TEmailJob::kMailerName, "#!/bin/sh\nexit 1\n"); },
       {{"EmailToLabel", "ops@example.org"}},
       QMessageBox::Critical,
       "Sending e-mail message failed!\n\nCheck LOG messages for details."},
      {"no recipient",
       atEmail,
       nullptr,
       {},
       QMessageBox::Critical,
       "Sending e-mail message failed!\n\nCheck LOG messages for details."},
      {"mail program sent it",
       atEmail,
       [](ServiceProcess& s) { s.InstallScript(TEmailJob::kMailerName, "#!/bin/sh\nexit 0\n"); },
       {{"EmailToLabel", "ops@example.org"}},
       QMessageBox::Information,
       "Testing e-mail sent.\n\nThe message was forwarded to 'mailsend1.15b5' application to "
       "send it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.install) {
      c.install(service);
    }
    TRule rule(nullptr);
    ModalScript script;
    script
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          SetControl(form, "ActionComboBox", QString::number(c.action));
          SetControl(form, "MessageCheck", "0");
          for (const auto& [control, value] : c.fields) {
            SetControl(form, control, value);
          }
          Click(form, "TestBitBtn");
        })
        .Box()
        .On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
    // Every case yields exactly one answer box, which the Box step takes before the editor is
    // cancelled.
    RunEditor(rule, 0, script);
    ASSERT_EQ(script.Boxes.size(), 1u);
    EXPECT_EQ(service.Log().find(".exe"), std::string::npos) << "the programs have no .exe here";
    EXPECT_EQ(script.Boxes[0].Icon, c.icon);
    // The title follows the icon: "Information" for success, "Error" otherwise.
    EXPECT_EQ(script.Boxes[0].Title, c.icon == QMessageBox::Information ? "Information" : "Error");
    EXPECT_EQ(script.Boxes[0].Text, c.text);
  }
}

// Reads `process`'s lines until one matches `pattern`; its first group, or "" when none came.
std::string WaitForLine(ChildProcess& process, const std::string& pattern) {
  const std::regex expression(pattern);
  std::string line;
  // Blocks on each line read; lines that do not match are consumed and lost to later calls.
  while (process.ReadLine(line)) {
    std::smatch match;
    if (std::regex_search(line, match, expression)) {
      // With no group in the pattern, the whole match is returned instead.
      return match.size() > 1 ? match[1].str() : match[0].str();
    }
  }
  // Reached once ReadLine fails, i.e. no more output. Callers treat the empty string as "not
  // found".
  return "";
}

// A simulated box on 127.0.0.2 with a relay the service may switch (151) and one under the
// device's own control (152).
class RelayTest : public EditorTest {
 protected:
  void SetUp() override {
    // The simulator must be running, and its web port known, before EditorTest::SetUp is called
    // below.
    WriteText(service.Folder() + "/devices.conf",
              "[device]\nmodel = 24\nname = Relays\nmac = 00:0a:59:00:00:21\n"
              "address = 127.0.0.2\nport = 0\nuser = admin\npassword = s3cret\n"
              "output = Siren, 0, 0, 0, 0\noutput = Heater, 0, 1, 0, 0\n");
    simulator = std::make_unique<ChildProcess>(std::vector<std::string>{
        KORVANE_DEVSIM_BINARY, "--config", service.Folder() + "/devices.conf", "--no-stdin",
        "--no-coldstart", "--search-port", "0"});
    // The port comes from the simulator's own output line, so the tests use whatever port it was
    // given.
    webPort = QString::fromStdString(WaitForLine(*simulator, R"(web 127\.0\.0\.2:(\d+))"));
    // An ASSERT failure here returns from SetUp early, so EditorTest::SetUp is not run.
    ASSERT_FALSE(webPort.isEmpty());
    EditorTest::SetUp();
  }

  // Sets up a relay output action on the editor's panel.
  void SetRelay(QWidget& form, const QString& address, const QString& output) {
    SetControl(form, "ActionComboBox", "1");
    SetControl(form, "OutIPEdit", address);
    SetControl(form, "OutPortEdit", webPort);
    SetControl(form, "OutIDEdit", output);
    SetControl(form, "OutUserEdit", "admin");
    SetControl(form, "OutPassEdit", "s3cret");
    SetControl(form, "OutActionComboBox", "2");  // on while the alarm lasts
  }

  // Owned by the fixture. Output already read in SetUp is consumed, so later WaitForLine calls see
  // only what comes after it.
  std::unique_ptr<ChildProcess> simulator;
  QString webPort;
};

// What one run of the relay test dialog showed. The first five fields are noted while the test is
// pending; value and result are noted once it has ended. buttonsDisabled and closableWhileTesting
// start opposite to what the tests expect, so a step that never ran fails those checks.
struct RelayRun {
  bool addressEnabled = false;
  QString shownAddress;
  QString waiting;
  bool buttonsDisabled = false;
  bool closableWhileTesting = true;
  QString value;
  QString result;
};

// Script steps for one run of the relay test dialog: pick `status` and, where editable, the
// address; test; try to close while the test runs; note the answer; close.
void TestRelay(ModalScript& script, RelayRun& run, const char* status, const QString& address,
               const std::function<void()>& whileTesting = nullptr) {
  script
      .On<TTestForm>([&run, status, address, whileTesting](TTestForm& dialog) {
        auto& ip = Find<QLineEdit>(dialog, "IPEdit");
        // The address counts as editable only if both the field and its label are enabled.
        run.addressEnabled = ip.isEnabled() && Find<QLabel>(dialog, "IPLabel").isEnabled();
        run.shownAddress = ip.text();
        // An address is typed only where the field is editable. Otherwise the dialog keeps showing
        // the action's own address.
        if (ip.isEnabled()) {
          ip.setText(address);
        }
        Find<QRadioButton>(dialog, status).setChecked(true);
        Click(dialog, "TestButton");
        run.waiting = Find<QLabel>(dialog, "CurrStatusLabel").text();
        run.buttonsDisabled = !Find<QPushButton>(dialog, "TestButton").isEnabled() &&
                              !Find<QPushButton>(dialog, "CancelButton").isEnabled();
        // Both ways of closing are tried while the test is pending; the dialog must still be
        // visible afterwards.
        dialog.reject();
        dialog.close();
        run.closableWhileTesting = !dialog.isVisible();
        // Runs while the test is still pending, e.g. to drop the connection in the middle of it.
        if (whileTesting) {
          whileTesting();
        }
      })
      .On<TTestForm>(
          [&run](TTestForm& dialog) {
            run.value = Find<QLabel>(dialog, "CurrValLabel").text();
            run.result = Find<QLabel>(dialog, "CurrStatusLabel").text();
            Click(dialog, "CancelButton");
          },
          [](TTestForm& dialog) { return !dialog.Testing(); });
}

TEST_F(RelayTest, SwitchesTheSimulatedOutputAtTheTypedAddressWithTheChosenStatus) {
  TRule rule(nullptr);
  RelayRun alarm;
  RelayRun normal;
  ModalScript script;
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    // With "%IP%" as the address, the dialog's address field is editable and first shows the
    // sample address, 192.168.1.99.
    SetRelay(form, "%IP%", "151");
    Click(form, "TestBitBtn");
  });
  TestRelay(script, alarm, "AlarmRadioButton", "127.0.0.2");
  // The dialog keeps its choices for the next test of the same editor.
  script.On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "TestBitBtn"); })
      .On<TTestForm>([&](TTestForm& dialog) {
        // The status choice and the address carry over from the first run, but the status label
        // starts again at "-".
        EXPECT_TRUE(Find<QRadioButton>(dialog, "AlarmRadioButton").isChecked());
        EXPECT_EQ(Find<QLineEdit>(dialog, "IPEdit").text(), "127.0.0.2");
        EXPECT_EQ(Find<QLabel>(dialog, "CurrStatusLabel").text(), "-");
        Find<QRadioButton>(dialog, "NormalRadioButton").setChecked(true);
        Click(dialog, "TestButton");
      })
      .On<TTestForm>(
          [&](TTestForm& dialog) {
            normal.value = Find<QLabel>(dialog, "CurrValLabel").text();
            normal.result = Find<QLabel>(dialog, "CurrStatusLabel").text();
            Click(dialog, "CancelButton");
          },
          [](TTestForm& dialog) { return !dialog.Testing(); })
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
  RunEditor(rule, 0, script);

  EXPECT_TRUE(alarm.addressEnabled) << "%IP% stands for the address typed in the dialog";
  EXPECT_EQ(alarm.shownAddress, "192.168.1.99");
  EXPECT_EQ(alarm.waiting, "Wait please, testing...");
  EXPECT_TRUE(alarm.buttonsDisabled);
  EXPECT_FALSE(alarm.closableWhileTesting);
  EXPECT_EQ(alarm.value, "On (1)");
  EXPECT_EQ(alarm.result, "Test successful");
  EXPECT_EQ(normal.value, "Off (0)") << "a normal event switches it off again";
  EXPECT_EQ(normal.result, "Test successful");
  // The simulator's output must show an applied setup POST answered with 200, proof that the
  // device itself received the switch.
  EXPECT_FALSE(WaitForLine(*simulator, R"(POST /setup\.xml \(applied\) -> 200)").empty());
}

TEST_F(RelayTest, AnswersOfTheDeviceShowInTheDialog) {
  const struct {
    const char* what;
    QString outIp;
    QString output;
    QString typed;
    bool addressEnabled;
    QString value;
    QString result;
  } cases[] = {
      {"fixed address", "127.0.0.2", "151", "", false, "On (1)", "Test successful"},
      {"relay under local control", "%IP%", "152", "127.0.0.2", true, "Off (0)",
       "Manual control not allowed"},
      {"no device at the address", "%IP%", "151", "127.0.0.3", true, "-", "Test failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRule rule(nullptr);
    RelayRun run;
    ModalScript script;
    script.On<TEditRuleForm>([&](TEditRuleForm& form) {
      SetRelay(form, c.outIp, c.output);
      Click(form, "TestBitBtn");
    });
    TestRelay(script, run, "AlarmRadioButton", c.typed);
    script.On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
    RunEditor(rule, 0, script);
    EXPECT_EQ(run.addressEnabled, c.addressEnabled);
    if (!c.addressEnabled) {
      // With a fixed address, the dialog shows the action's own address unchanged.
      EXPECT_EQ(run.shownAddress, c.outIp);
    }
    EXPECT_EQ(run.value, c.value);
    EXPECT_EQ(run.result, c.result);
  }
}

TEST_F(RelayTest, ALostConnectionLetsTheDialogCloseAgain) {
  TRule rule(nullptr);
  RelayRun run;
  ModalScript script;
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    SetRelay(form, "%IP%", "151");
    Click(form, "TestBitBtn");
  });
  // The connection is dropped while the test is pending; the dialog then ends the test with the
  // lost-connection status and can close.
  TestRelay(script, run, "AlarmRadioButton", "127.0.0.2", [&] { host.Disconnect(); });
  script.On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "CancelBitBtn"); });
  RunEditor(rule, 0, script);
  EXPECT_TRUE(run.buttonsDisabled);
  EXPECT_FALSE(run.closableWhileTesting);
  EXPECT_EQ(run.value, "-");
  EXPECT_EQ(run.result, "Connection to the service lost");
}

}  // namespace
}  // namespace korvane::testing
