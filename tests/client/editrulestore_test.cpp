// What the rule editor stores: every condition and action type from the dialog through the
// service into its rules file and back into the dialog; cleaned SMS numbers and e-mail
// addresses; numbers that do not read; and what closing sends besides the rule.
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "devwdcondition.h"
#include "editorsupport.h"
#include "emailaction.h"
#include "emailform.h"
#include "inifile.h"
#include "recordtypes.h"
#include "rule.h"
#include "rulesfile.h"
#include "scratchfolder.h"
#include "secretbox.h"
#include "smsaction.h"
#include "smsform.h"
#include "valwdcondition.h"

namespace korvane::testing {
namespace {

using Fields = std::vector<std::pair<const char*, QString>>;

// Drives the rule editor through scripted dialogs, sends the result to the running service, and
// reads it back from the service's rules file to check what was stored. ThroughService sends the
// rule as dcRuleAdd and keeps the event loop running while FromRulesFile re-reads the file until a
// rule with that name appears. FromRulesFile opens the file with the key file from the service's
// own folder and rebuilds the rule from its XML element. Each test first lists ModalScript steps,
// where On steps handle dialogs in the order they open and Box steps take message boxes. It then
// calls RunEditor and checks host.Sent, the stored rule, or a reopened editor.
class RuleStore : public EditorTest {
 protected:
  // Sends `rule` as the main window does after OK, and reads it back from the service's
  // rules file once it is there.
  std::unique_ptr<TRule> ThroughService(const TRule& rule) {
    // host.Sent records this command, so tests can count what went out. The first test relies on
    // that when it expects exactly one dcRuleAdd per case.
    EXPECT_TRUE(host.SendToService(dcRuleAdd, rule));
    std::unique_ptr<TRule> stored;
    // The control client writes from the event loop: wait with it running.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // Each poll reads and parses the whole file again, because the service may not have
          // written the rule yet. A null result only means "try again" until the 10-second limit.
          stored = FromRulesFile(rule.Name);
          return stored != nullptr;
        },
        10000))
        << "not in the rules file: " << rule.Name;
    // After a timeout this is null and the EXPECT above has already failed. Callers ASSERT against
    // null before they use the rule.
    return stored;
  }

  // The rule named `name` in the service's rules file, or null.
  std::unique_ptr<TRule> FromRulesFile(const std::string& name) {
    // The key file path is built from the service's folder, so the client reads the file with the
    // key file the service keeps there.
    TSecretBox secrets(service.Folder() + "/Korvane2_srv.key");
    TRulesFile file(service.RulesPath(), secrets);
    pugi::xml_document document;
    // A missing or unreadable file gives null, which ThroughService treats as "not written yet".
    if (!file.Read(document)) {
      return nullptr;
    }
    for (const pugi::xml_node element : TRulesFile::RuleElements(document)) {
      // Names must match exactly and the first match wins, so every case in these tests gives its
      // rule a different name.
      if (element.child("Name").text().as_string() == name) {
        int result = -1;
        // The constructor reports through `result`. Any value but 0 counts as a rule that did not
        // read, and gives null rather than a partly built rule.
        auto rule = std::make_unique<TRule>(nullptr, element, result);
        return result == 0 ? std::move(rule) : nullptr;
      }
    }
    return nullptr;
  }
};

TEST_F(RuleStore, EveryConditionAndActionTypeComesBackFromTheRulesFileAsTyped) {
  // The same control/value list is used twice: once to fill the editor, and again as the expected
  // state after the stored rule is reopened. So each value must be written the way ControlValue
  // gives it back, e.g. "0"/"1" for check boxes and an index for combo boxes.
  const struct {
    const char* name;
    int condition;
    int action;
    Fields fields;  // set in this order, as a user would
  } cases[] = {
      {"Alert, pop-up only",
       ctAlert,
       atNone,
       {{"RangeComboBox", "2"},
        {"RangeValueEdit", "41.5"},
        {"StartCheckBox", "1"},
        {"StopCheckBox", "0"},
        {"SensEdit", "Temp"},
        {"DevNameEdit", "Server room"},
        {"MACEdit", "00:0a:59"},
        {"IPEdit", "127.0.0."},
        {"MessageCheck", "1"},
        {"EventAlarmMsgEdit", "Hot: %VALUE% %SENSORNAME%"},
        {"EventNormalMsgEdit", "Cool again"}}},
      {"Watchdog switching a relay",
       ctDevWD,
       atOut,
       {{"DevWDListBox", "127.0.0.2:8081\n127.0.0.3:80"},
        {"DevWDConnectionCheckBox", "0"},
        {"DevWDSensorCheckBox", "1"},
        {"DevWDRangeCheckBox", "1"},
        {"DevWDStartCheckBox", "0"},
        {"DevWDStopCheckBox", "1"},
        {"InvokeAllCheckBox", "0"},
        {"DevWDPeriodComboBox", "5"},
        {"DevWDDelaySpinEdit", "4"},
        {"DevWDRefComboBox", "2"},
        {"PeriodicalCheckBox", "1"},
        {"OutIPEdit", "%IP%"},
        {"OutPortEdit", "8080"},
        {"OutIDEdit", "152"},
        {"OutUserEdit", "admin"},
        {"OutPassEdit", "s3cret <&>"},
        {"OutActionComboBox", "3"},
        {"MessageCheck", "0"}}},
      {"Value watchdog playing a sound",
       ctValWD,
       atSound,
       {{"ValWDIPEdit", "127.0.0.4"},
        {"ValWDPortEdit", "8082"},
        {"ValWDIDEdit", "216"},
        {"ValWDSignComboBox", "3"},
        {"ValWDValueEdit", "-12.25"},
        {"ValWDStartCheckBox", "1"},
        {"ValWDStopCheckBox", "1"},
        {"ValWDPeriodComboBox", "3"},
        {"ValWDDelaySpinEdit", "45"},
        {"ValWDDelayUnitComboBox", "0"},
        {"ValWDRefComboBox", "1"},
        {"PeriodicalCheckBox", "0"},
        {"SoundEdit", "/usr/share/sounds/alarm.oga"}}},
      {"Power-up running via the service",
       ctDevice,
       atRun,
       {{"DevIPEdit", "127.0.0.5"},
        {"CmdEdit", "/opt/tools/notify"},
        {"ParamsEdit", "--level \"very high\""}}},
      {"Start running an application",
       ctSystem,
       atGuiRun,
       {{"CmdEdit", "/usr/bin/xmessage"}, {"ParamsEdit", "Service started"}}},
      {"Alert by local SMS",
       ctAlert,
       atLocalSMS,
       {{"RangeComboBox", "1"},
        {"RangeValueEdit", "-5"},
        {"StartCheckBox", "0"},
        {"StopCheckBox", "1"},
        {"SMSNumber1Label", "+420723789456"},
        {"SMSNumber2Label", ""},
        {"SMSNumber3Label", "112"},
        {"SMSTextLabel", "%SENSORNAME%: %VALUE% (%STATE%)"}}},
      {"Watchdog by device SMS",
       ctDevWD,
       atSoapSMS,
       {{"DevWDListBox", "127.0.0.6:80"},
        {"DevWDPeriodComboBox", "11"},
        {"DevWDDelaySpinEdit", "2"},
        {"DevWDDelayUnitComboBox", "2"},
        {"SMSNumber1Label", "+420111"},
        {"SMSTextLabel", "%NEW_INV_LINE%"}}},
      {"Value watchdog shutting down",
       ctValWD,
       atShutdown,
       {{"ValWDIPEdit", "127.0.0.7"},
        {"ValWDPortEdit", "80"},
        {"ValWDValueEdit", "0.001"},
        {"ValWDSignComboBox", "5"}}},
      {"Power-up by e-mail",
       ctDevice,
       atEmail,
       {{"DevIPEdit", "127.0.0.8"},
        {"EmailToLabel", "ops@example.org"},
        {"EmailCcLabel", "boss@example.org"},
        {"EmailBccLabel", "log@example.org"},
        {"EmailSubjLabel", "Power-up of %IP%"},
        {"EmailBodyLabel", "Device %IP%\nstarted."},
        {"MessageCheck", "1"},
        {"EventAlarmMsgEdit", ""},
        {"EventNormalMsgEdit", "%IP% is up"}}},
  };
  // Each case starts from an empty rule, is edited and confirmed with OK, is stored through the
  // service, and is then reopened from the stored copy and compared control by control.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRule rule(nullptr);
    ModalScript edit;
    edit.On<TEditRuleForm>([&](TEditRuleForm& form) {
      // The name and both types are set before the fields, following the order the existing
      // comment on the field list asks for.
      SetControl(form, "NameEdit", c.name);
      SetControl(form, "ConditionComboBox", QString::number(c.condition));
      SetControl(form, "ActionComboBox", QString::number(c.action));
      for (const auto& [control, value] : c.fields) {
        SetControl(form, control, value);
      }
      Find<QPushButton>(form, "OKBitBtn").click();
    });
    // RunEditor returns true after OK (false after Cancel, as checked below). The edited values
    // end up in `rule`, which is what gets sent next.
    ASSERT_TRUE(RunEditor(rule, 0, edit));

    const std::unique_ptr<TRule> stored = ThroughService(rule);
    ASSERT_NE(stored, nullptr) << "not in the rules file";
    // The types are checked on the stored rule itself. The field values are checked only through
    // the reopened editor, so both reading the file and loading the rule into the dialog are
    // covered.
    EXPECT_EQ(stored->ConditionType, c.condition);
    EXPECT_EQ(stored->ActionType, c.action);
    ModalScript reopen;
    reopen.On<TEditRuleForm>([&](TEditRuleForm& form) {
      // A stored rule opens under "Edit Rule"; a rule edited from empty shows "New Rule" in the
      // escalation test.
      EXPECT_EQ(form.windowTitle(), "Edit Rule");
      EXPECT_EQ(ControlValue(form, "NameEdit"), c.name);
      for (const auto& [control, value] : c.fields) {
        EXPECT_EQ(ControlValue(form, control), value) << control;
      }
      // Nothing was changed, so Cancel closes without a discard question, and RunEditor returns
      // false.
      Find<QPushButton>(form, "CancelBitBtn").click();
    });
    EXPECT_FALSE(RunEditor(*stored, 0, reopen));
  }
  // The only sends are ThroughService's, one dcRuleAdd per case. Neither the editor's OK nor the
  // reopening sent anything by itself.
  EXPECT_EQ(host.Sent, std::vector<int32_t>(std::size(cases), dcRuleAdd))
      << "the editor itself sent nothing";
}

TEST_F(RuleStore, BlanksInSmsNumbersAndEmailAddressesAreRemoved) {
  // Both rules are edited first and only then stored, so the service gets the two dcRuleAdd
  // commands one after the other.
  TRule sms(nullptr);
  sms.Name = "SMS";
  ModalScript smsScript;
  smsScript
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        SetControl(form, "ActionComboBox", "5");
        // The SMS dialog opens from a button in the rule editor and returns to that same editor,
        // which is why a second TEditRuleForm step follows.
        Find<QPushButton>(form, "EditSMSButton").click();
      })
      .On<TSmsForm>([&](TSmsForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Edit SMS");
        // Blanks at both ends and between the digits. The next number uses a tab and a no-break
        // space (U+00A0). All of them are expected to be gone: "+420723789456" and "601".
        SetControl(dialog, "Number1Edit", " +420 723 789 456 ");
        SetControl(dialog, "Number2Edit", "6\t0\u00a01");
        auto& text = Find<QPlainTextEdit>(dialog, "TextMemo");
        text.setPlainText("Temp %VALUE% C");
        text.moveCursor(QTextCursor::End);
        // Enter at the end of the text must not add a line break; the text is compared unchanged
        // straight after the key press.
        QTest::keyClick(&text, Qt::Key_Return);
        EXPECT_EQ(text.toPlainText(), "Temp %VALUE% C") << "Enter makes no line break";
        Find<QPushButton>(dialog, "OkBitBtn").click();
      })
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        // Blanks are already removed when the SMS dialog closes, not only in the service: the rule
        // editor shows the cleaned number.
        EXPECT_EQ(ControlValue(form, "SMSNumber1Label"), "+420723789456");
        Find<QPushButton>(form, "OKBitBtn").click();
      });
  ASSERT_TRUE(RunEditor(sms, 0, smsScript));

  TRule email(nullptr);
  email.Name = "E-mail";
  ModalScript emailScript;
  emailScript
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        SetControl(form, "ActionComboBox", "8");
        Find<QPushButton>(form, "EditEmailButton").click();
      })
      .On<TEmailForm>([&](TEmailForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Edit E-mail");
        // Blanks inside an address are removed too, including the one in "night shift". The ", "
        // between addresses becomes a plain ",".
        SetControl(dialog, "ToEdit", "ops @ example.org, night shift@example.org");
        SetControl(dialog, "CcEdit", " boss@example.org ");
        SetControl(dialog, "BccEdit", "l o g@example.org");
        // Subject and body are typed with extra blanks on purpose; the checks at the end expect
        // them stored exactly as typed.
        SetControl(dialog, "SubjEdit", " Alarm  at %IP% ");
        Find<QPlainTextEdit>(dialog, "BodyMemo").setPlainText("  Line one\n\tLine two ");
        Find<QPushButton>(dialog, "OkBitBtn").click();
      })
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Find<QPushButton>(form, "OKBitBtn").click(); });
  ASSERT_TRUE(RunEditor(email, 0, emailScript));

  const auto storedSms = ThroughService(sms);
  const auto storedEmail = ThroughService(email);
  ASSERT_NE(storedSms, nullptr);
  ASSERT_NE(storedEmail, nullptr);
  // The cast depends on the action types picked in the scripts above; the stored Action() carries
  // the concrete type that the rules file gave back.
  const auto& smsAction = static_cast<const TSMSAction&>(storedSms->Action());
  EXPECT_EQ(smsAction.Number1, "+420723789456");
  EXPECT_EQ(smsAction.Number2, "601");
  EXPECT_EQ(smsAction.Text, "Temp %VALUE% C");
  const auto& emailAction = static_cast<const TEmailAction&>(storedEmail->Action());
  EXPECT_EQ(emailAction.To, "ops@example.org,nightshift@example.org");
  EXPECT_EQ(emailAction.Cc, "boss@example.org");
  EXPECT_EQ(emailAction.Bcc, "log@example.org");
  EXPECT_EQ(emailAction.Subj, " Alarm  at %IP% ") << "subject and body stay as typed";
  EXPECT_EQ(emailAction.Body, "  Line one\n\tLine two ");
}

// A number that does not read keeps the editor open on OK, with the reason; Cancel closes
// it after asking, and nothing goes to the service until the number reads. Ports are numbers
// from 1 to 65535: "8O" is not 80 and 70000 is no port.
TEST_F(RuleStore, ANumberThatDoesNotReadKeepsTheEditorOpenUntilItDoes) {
  // Each case names a field, a bad value that OK must refuse with a message starting with `error`,
  // and a good value that is accepted afterwards. For ports, "0" and "-1" are refused just like
  // "70000" and "8O".
  const struct {
    int condition;
    int action;
    const char* field;
    const char* bad;
    const char* good;
    const char* error;
  } cases[] = {
      {ctValWD, atNone, "ValWDValueEdit", "abc", "12.5", "'abc' is not a valid number."},
      {ctAlert, atNone, "RangeValueEdit", "abc", "12.5", "'abc' is not a valid number."},
      {ctValWD, atNone, "ValWDPortEdit", "8O", "8080", "'8O' is not a valid port."},
      {ctValWD, atNone, "ValWDPortEdit", "0", "8080", "'0' is not a valid port."},
      {ctAlert, atOut, "OutPortEdit", "70000", "8080", "'70000' is not a valid port."},
      {ctAlert, atOut, "OutPortEdit", "-1", "8080", "'-1' is not a valid port."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.bad);
    TRule rule(nullptr);
    // The field name doubles as the rule name, so each case's rule is found in the rules file
    // under its own name.
    rule.Name = c.field;
    // Visibility as seen by the two later editor steps. Both must be true: neither the error box
    // nor the declined discard question closes the editor.
    std::vector<bool> openAfter;
    ModalScript script;
    script
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          SetControl(form, "ConditionComboBox", QString::number(c.condition));
          SetControl(form, "ActionComboBox", QString::number(c.action));
          SetControl(form, c.field, c.bad);
          // OK with the bad value raises the critical box taken by the first Box(), and the editor
          // stays open.
          Find<QPushButton>(form, "OKBitBtn").click();
        })
        .Box()
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          openAfter.push_back(form.isVisible());
          // Cancel after typing counts as a change, so the discard question comes up; answering No
          // keeps the editor with the typed value.
          Find<QPushButton>(form, "CancelBitBtn").click();
        })
        .Box(QMessageBox::No)  // discard the changes? no
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          openAfter.push_back(form.isVisible());
          EXPECT_EQ(ControlValue(form, c.field), c.bad) << "what was typed stays";
          // Neither the refused OK nor the declined Cancel has sent anything to the service.
          EXPECT_TRUE(host.Sent.empty());
          SetControl(form, c.field, c.good);
          Find<QPushButton>(form, "OKBitBtn").click();
        });
    ASSERT_TRUE(RunEditor(rule, 0, script));
    EXPECT_EQ(openAfter, (std::vector<bool>{true, true}));
    ASSERT_EQ(script.Boxes.size(), 2u);
    EXPECT_EQ(script.Boxes[0].Icon, QMessageBox::Critical);
    // startsWith: the box may add more text after the reason.
    EXPECT_TRUE(script.Boxes[0].Text.startsWith(c.error)) << script.Boxes[0].Text.toStdString();
    EXPECT_EQ(script.Boxes[1].Text, ModalScript::kDiscardQuestion);
    // Even the final, accepted OK sent nothing. The only send in this case is the ThroughService
    // call below.
    EXPECT_TRUE(host.Sent.empty());

    const auto stored = ThroughService(rule);
    ASSERT_NE(stored, nullptr);
    ModalScript again;
    again.On<TEditRuleForm>([&](TEditRuleForm& form) {
      EXPECT_EQ(ControlValue(form, c.field), c.good);
      Find<QPushButton>(form, "CancelBitBtn").click();  // nothing changed: closes at once
    });
    EXPECT_FALSE(RunEditor(*stored, 0, again));
    // With no discard question, the reopened editor counted the loaded good value as unchanged.
    EXPECT_EQ(again.DiscardQuestions, 0);
    // Clearing keeps this case's dcRuleAdd out of the next case's "nothing sent" checks.
    host.Sent.clear();
  }
}

// A device list line that does not give a device is pointed at, never dropped or guessed:
// not on OK, and not by the device dialog, which takes only devices it can reach.
TEST_F(RuleStore, ADeviceLineThatDoesNotReadIsPointedAtAndKept) {
  TRule rule(nullptr);
  rule.Name = "Watch";
  rule.SetConditionType(ctDevWD);
  // `devices` refers to the rule's own list, so the final check sees what the editor wrote back
  // into the rule.
  auto& devices = static_cast<TDevWDCondition&>(rule.Condition()).DevList;
  devices.AddItem("127.0.0.2", 81, 0);
  // AddItem takes port 70000 without complaint; only the editor refuses it.
  devices.AddItem("127.0.0.3", 70000, 0);  // as an older rules file may hold it
  ModalScript script;
  script
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) { Find<QPushButton>(form, "EditButton").click(); })
      .Box()
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        EXPECT_EQ(Find<QListWidget>(form, "DevWDListBox").currentRow(), 1) << "pointed at";
        Find<QPushButton>(form, "OKBitBtn").click();
      })
      .Box()
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        // After two refusals, both lines are still there exactly as they were.
        EXPECT_EQ(ControlValue(form, "DevWDListBox"), "127.0.0.2:81\n127.0.0.3:70000");
        // Changing the item's text is enough, because the following OK reads the list from its
        // items.
        Find<QListWidget>(form, "DevWDListBox").item(1)->setText("127.0.0.3:8080");
        Find<QPushButton>(form, "OKBitBtn").click();
      });
  ASSERT_TRUE(RunEditor(rule, 0, script));
  ASSERT_EQ(script.Boxes.size(), 2u);
  // The box from Edit and the box from OK carry the same text, naming the line and the allowed
  // port range.
  for (const ShownBox& box : script.Boxes) {
    EXPECT_EQ(box.Text,
              "The device '127.0.0.3:70000' cannot be watched: '70000' is not a port "
              "number from 1 to 65535.\n\nCorrect the line (double-click it) or "
              "remove it.");
  }
  // After the last OK the rule's list holds the corrected port, and the first line is unchanged.
  EXPECT_EQ(devices.ListText(" ", false, false), "127.0.0.2:81 127.0.0.3:8080");
}

// The escalation action's own settings are edited in the editor of the action, opened from
// the alarm panel on a copy: Cancel there keeps the action as it was, even after a type
// change; OK there and then OK in the rule's editor stores them with the service.
TEST_F(RuleStore, TheEscalationActionsSettingsAreEditedInTheirOwnActionEditor) {
  TRule rule(nullptr);
  rule.Name = "Escalated by e-mail";
  // The delay and the popup message are not touched by the script; the checks at the end expect
  // both back from the service (600 and "#%ALARM_ID% open").
  rule.Alarm.EscalationDelay = 600;
  rule.Alarm.SetEscalationType(atEmail);
  auto& before = static_cast<TEmailAction&>(rule.Alarm.Escalation());
  before.To = "day@example.org";
  before.Subj = "old subject";
  before.AlarmPopupMsg = "#%ALARM_ID% open";
  // The same form class serves both editors. The script tells them apart by title: "Escalation
  // Action" for the action's own editor, "New Rule" for the rule's.
  const auto escalationEditor = [](TEditRuleForm& form) {
    return form.windowTitle() == "Escalation Action";
  };
  const auto ruleEditor = [](TEditRuleForm& form) { return form.windowTitle() == "New Rule"; };
  ModalScript script;
  script
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) { Find<QPushButton>(form, "EscalationActionButton").click(); },
          ruleEditor)
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) {
            // The escalation editor shows only the action part: condition, alarm panel, test
            // button and periodical box are all hidden.
            EXPECT_FALSE(Find<QWidget>(form, "ConditionGroupBox").isVisible());
            EXPECT_FALSE(Find<QWidget>(form, "TAlarmPanel").isVisible());
            EXPECT_FALSE(Find<QWidget>(form, "TestBitBtn").isVisible());
            EXPECT_FALSE(Find<QWidget>(form, "PeriodicalCheckBox").isVisible());
            EXPECT_EQ(ControlValue(form, "ActionComboBox"), QString::number(atEmail));
            EXPECT_EQ(ControlValue(form, "EmailToLabel"), "day@example.org");
            // Changing the type away from e-mail asks whether to drop its values; the next Box
            // answers Yes.
            SetControl(form, "ActionComboBox", QString::number(atLocalSMS));
          },
          escalationEditor)
      .Box(QMessageBox::Yes)  // change the type and lose the e-mail's values? yes
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) {
            EXPECT_EQ(ControlValue(form, "ActionComboBox"), QString::number(atLocalSMS));
            // This Cancel comes after the type change and is the single discard question expected
            // in DiscardQuestions at the end.
            Find<QPushButton>(form, "CancelBitBtn").click();
          },
          escalationEditor)
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) {
            // The rule editor still shows e-mail as the escalation type: the changed copy was
            // thrown away.
            EXPECT_EQ(ControlValue(form, "EscalationComboBox"), QString::number(atEmail));
            Find<QPushButton>(form, "EscalationActionButton").click();
          },
          ruleEditor)
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) {
            // Reopening the escalation editor shows the original address, which proves the Cancel
            // left the action untouched.
            EXPECT_EQ(ControlValue(form, "EmailToLabel"), "day@example.org")
                << "Cancel left the action as it was";
            Find<QPushButton>(form, "EditEmailButton").click();
          },
          escalationEditor)
      .On<TEmailForm>([&](TEmailForm& dialog) {
        SetControl(dialog, "ToEdit", " night ops@example.org");
        SetControl(dialog, "SubjEdit", "Still open: %ALARM_ID%");
        Find<QPushButton>(dialog, "OkBitBtn").click();
      })
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Find<QPushButton>(form, "OKBitBtn").click(); },
                         escalationEditor)
      .On<TEditRuleForm>(
          [&](TEditRuleForm& form) { Find<QPushButton>(form, "CancelBitBtn").click(); },
          ruleEditor)
      .Box(QMessageBox::No)  // discard the changes to this rule? no
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Find<QPushButton>(form, "OKBitBtn").click(); },
                         ruleEditor);
  ASSERT_TRUE(RunEditor(rule, 0, script));
  EXPECT_EQ(script.DiscardQuestions, 1) << "the escalation editor's Cancel after the change";
  ASSERT_EQ(script.Boxes.size(), 2u);
  EXPECT_EQ(script.Boxes[1].Text, ModalScript::kDiscardQuestion)
      << "the escalation's settings count as a change of the rule";

  const auto stored = ThroughService(rule);
  ASSERT_NE(stored, nullptr);
  // Still e-mail: the switch to local SMS was cancelled in the escalation editor.
  ASSERT_EQ(stored->Alarm.EscalationType, atEmail);
  const auto& email = static_cast<const TEmailAction&>(stored->Alarm.Escalation());
  EXPECT_EQ(email.To, "nightops@example.org");
  EXPECT_EQ(email.Subj, "Still open: %ALARM_ID%");
  // The popup message was never shown in the e-mail dialog, yet it is still stored as it was set
  // before editing.
  EXPECT_EQ(email.AlarmPopupMsg, "#%ALARM_ID% open");
  EXPECT_EQ(stored->Alarm.EscalationDelay, 600);
  EXPECT_EQ(stored->ActionType, atNone) << "the rule's own action is untouched";
}

TEST_F(RuleStore, OkSendsAChangedReferenceAddressAndCancelSendsNothing) {
  // One global reference address is shown in both the DevWD and ValWD edits. Only the last two
  // cases send dcGlobalSet: an OK with a new value typed into the edit that belongs to the rule's
  // condition type. Cancel, a value that counts as unchanged, and typing into the other
  // condition's edit send nothing.
  const struct {
    int condition;
    const char* edit;  // the reference edit typed into
    const char* typed;
    const char* button;
    bool sent;
  } cases[] = {
      {ctDevWD, "DevWDRefEdit", "127.0.0.9", "CancelBitBtn", false},
      {ctDevWD, "DevWDRefEdit", "127.0.0.1", "OKBitBtn", false},
      {ctValWD, "DevWDRefEdit", "127.0.0.9", "OKBitBtn", false},
      {ctDevWD, "DevWDRefEdit", "127.0.0.9", "OKBitBtn", true},
      {ctValWD, "ValWDRefEdit", "127.0.0.10", "OKBitBtn", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.typed + " " + c.button);
    // Cleared, and `before` read again, for every case, because a case that sends changes the
    // global address the next cases start from.
    host.Sent.clear();
    const std::string before = host.Global().RefAddr;
    TRule rule(nullptr);
    rule.SetConditionType(c.condition);
    ModalScript script;
    script.On<TEditRuleForm>([&](TEditRuleForm& form) {
      // Both edits start from the same global value, whichever condition type the rule has.
      EXPECT_EQ(ControlValue(form, "DevWDRefEdit").toStdString(), before);
      EXPECT_EQ(ControlValue(form, "ValWDRefEdit").toStdString(), before);
      SetControl(form, c.edit, c.typed);
      Find<QPushButton>(form, c.button).click();
    });
    // The return value is not used; each case is judged only by what was sent.
    RunEditor(rule, 0, script);
    EXPECT_EQ(host.Sent, c.sent ? std::vector<int32_t>{dcGlobalSet} : std::vector<int32_t>{});
    if (c.sent) {
      // Every connection is sent the new settings, and the service keeps them.
      EXPECT_TRUE(QTest::qWaitFor([&] { return host.Global().RefAddr == c.typed; }, 10000));
      // The service also keeps the new address in its settings file, under GENERAL/RefAddr.
      EXPECT_EQ(TIniFile(service.SettingsPath()).ReadString("GENERAL", "RefAddr", ""), c.typed);
    }
  }
}

}  // namespace
}  // namespace korvane::testing
