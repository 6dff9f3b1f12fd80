// The rule editor on the real service: what it shows for each type and preset, how its
// controls help the user (delays, device lists, macros, choosers, browse buttons), and what
// closing it sends.
#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "controlprotocol.h"
#include "devwdcondition.h"
#include "editorsupport.h"
#include "emailaction.h"
#include "emailform.h"
#include "inifile.h"
#include "macromenu.h"
#include "macros.h"
#include "programaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "scratchfolder.h"
#include "valwdcondition.h"

namespace korvane::testing {
namespace {

// The pop-up text that preset 1 is expected to put in both the alarm and the normal message field,
// and that the saved action keeps.
const QString kWatchdogPopup =
    "toALARM(%NEW_INV_COUNT%): %NEW_INV_LINE%; toNORMAL(%NEW_OK_COUNT%): %NEW_OK_LINE%";

// Condition panels are in combo box order: condition type N shows kConditionPanels[N], which
// EachTypeShowsExactlyItsPanel relies on.
const char* const kConditionPanels[] = {"AlertGroupBox", "DevWDGroupBox", "ValWDGroupBox",
                                        "DeviceGroupBox", "SystemGroupBox"};
// Action panels are not indexed by action type, because some types share a panel and some show
// none.
const char* const kActionPanels[] = {"OutPanel", "SoundPanel", "RunPanel", "SMSPanel",
                                     "EmailPanel"};

// The panels of `names` that the user sees.
std::vector<std::string> VisiblePanels(const QWidget& form, const auto& names) {
  // The result follows the order of names, not the form layout, so it can be compared directly
  // with an expected vector.
  std::vector<std::string> visible;
  for (const char* name : names) {
    if (Find<QWidget>(form, name).isVisible()) {
      visible.emplace_back(name);
    }
  }
  return visible;
}

// The entries of `folder` that a file dialog lists so far: it reads folders in the
// background.
QStringList Listed(const QFileDialog& dialog, const std::string& folder) {
  // Without a QFileSystemModel the dialog lists nothing and an empty list is returned. The Ready
  // conditions below treat that as not ready yet.
  const auto* files = dialog.findChild<QFileSystemModel*>();
  if (files == nullptr) {
    return {};
  }
  const QAbstractItemModel* shown = dialog.proxyModel();
  QModelIndex parent = files->index(QString::fromStdString(folder));
  if (shown != nullptr) {
    // When there is a proxy, the folder's index is mapped into it, so the rows counted are those
    // the proxy passes rather than every entry of the folder.
    parent = dialog.proxyModel()->mapFromSource(parent);
  } else {
    shown = files;
  }
  QStringList names;
  // Rows exist only for entries the background reader has fetched so far, so an early call can
  // return fewer names.
  for (int row = 0; row < shown->rowCount(parent); ++row) {
    names << shown->index(row, 0, parent).data().toString();
  }
  return names;
}

// Types `name` into a file dialog's file name and accepts it, as a user does.
void Pick(QFileDialog& dialog, const QString& name) {
  Find<QLineEdit>(dialog, "fileNameEdit").setText(name);
  // accept is virtual, so calling it through QDialog still runs QFileDialog's own accept, which
  // reads the typed name.
  static_cast<QDialog&>(dialog).accept();
}

void Click(const QWidget& form, const char* button) {
  // click emits clicked just as a mouse press would, so the form's slots run before this returns.
  Find<QAbstractButton>(form, button).click();
}

using RuleEditor = EditorTest;

TEST_F(RuleEditor, PresetsChooseTheTypesAndFillTheWatchdogPopups) {
  const struct {
    int preset;
    QString condition;
    QString action;
    const char* conditionPanel;
    std::vector<std::string> actionPanels;
    QString popup;
  } cases[] = {
      {0, "1: Sensor Alert (SNMP Trap)", "1: None", "AlertGroupBox", {}, ""},
      {1, "2: Device Watchdog", "9: Send E-Mail", "DevWDGroupBox", {"EmailPanel"}, kWatchdogPopup},
      {2,
       "1: Sensor Alert (SNMP Trap)",
       "2: Switch Relay Output",
       "AlertGroupBox",
       {"OutPanel"},
       ""},
      {3,
       "1: Sensor Alert (SNMP Trap)",
       "7: Send SMS (Remote SMS GW)",
       "AlertGroupBox",
       {"SMSPanel"},
       ""},
  };
  // Each preset gets a fresh rule and script, so one preset's steps cannot act on the next editor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    TRule rule(nullptr);
    ModalScript script;
    // The checks run inside a script step because Edit is modal and returns only once OK is
    // clicked.
    script.On<TEditRuleForm>([&](TEditRuleForm& form) {
      EXPECT_EQ(form.windowTitle(), "New Rule");
      EXPECT_EQ(Find<QComboBox>(form, "ConditionComboBox").currentText(), c.condition);
      EXPECT_EQ(Find<QComboBox>(form, "ActionComboBox").currentText(), c.action);
      EXPECT_EQ(VisiblePanels(form, kConditionPanels), std::vector<std::string>{c.conditionPanel});
      EXPECT_EQ(VisiblePanels(form, kActionPanels), c.actionPanels);
      EXPECT_EQ(ControlValue(form, "EventAlarmMsgEdit"), c.popup);
      EXPECT_EQ(ControlValue(form, "EventNormalMsgEdit"), c.popup);
      Click(form, "OKBitBtn");
    });
    // Edit returns true for OK, and the pop-up of the chosen preset is saved into the rule's
    // action.
    ASSERT_TRUE(RunEditor(rule, c.preset, script));
    EXPECT_EQ(rule.Action().AlarmPopupMsg, c.popup.toStdString());
  }
  // OK only fills the rule. Sent would show any record the editor passed to SendToService.
  EXPECT_TRUE(host.Sent.empty()) << "the editor sends no rule itself";
}

TEST_F(RuleEditor, EachTypeShowsExactlyItsPanel) {
  TRule rule(nullptr);
  // With a non-zero ID the editor shows "Edit Rule" instead of the "New Rule" the presets showed.
  rule.ID = 7;
  ModalScript script;
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    EXPECT_EQ(form.windowTitle(), "Edit Rule");
    auto& conditions = Find<QComboBox>(form, "ConditionComboBox");
    ASSERT_EQ(conditions.count(), 5);
    EXPECT_EQ(conditions.itemText(4), "5: System Power-Up Init");
    for (int type = 0; type < conditions.count(); ++type) {
      conditions.setCurrentIndex(type);
      // Choosing a type writes it to the rule at once, before OK.
      EXPECT_EQ(rule.ConditionType, type);
      EXPECT_EQ(VisiblePanels(form, kConditionPanels),
                std::vector<std::string>{kConditionPanels[type]});
      // Only the two watchdog types enable the repeat check box.
      const bool watchdog = type == ctDevWD || type == ctValWD;
      EXPECT_EQ(Find<QWidget>(form, "PeriodicalCheckBox").isEnabled(), watchdog) << type;
    }
    auto& actions = Find<QComboBox>(form, "ActionComboBox");
    ASSERT_EQ(actions.count(), 9);
    EXPECT_EQ(actions.itemText(7), "8: Shutdown Computer");
    // Expected panel per action index: the run panel serves indexes 3 and 4, the SMS panel 5 and
    // 6, and indexes 0 and 7 show no panel.
    const std::vector<std::vector<std::string>> panelOf = {
        {},           {"OutPanel"}, {"SoundPanel"}, {"RunPanel"}, {"RunPanel"}, {"SMSPanel"},
        {"SMSPanel"}, {},           {"EmailPanel"}};
    for (int type = actions.count() - 1; type >= 0; --type) {
      actions.setCurrentIndex(type);
      EXPECT_EQ(rule.ActionType, type);
      EXPECT_EQ(VisiblePanels(form, kActionPanels), panelOf[type]) << type;
    }
    // After MessageCheck is cleared, going to another type and back to None checks it again.
    Find<QCheckBox>(form, "MessageCheck").setChecked(false);
    actions.setCurrentIndex(1);
    actions.setCurrentIndex(0);
    EXPECT_TRUE(Find<QCheckBox>(form, "MessageCheck").isChecked()) << "None needs its pop-up";
    Click(form, "CancelBitBtn");
  });
  // Cancel makes Edit return false.
  EXPECT_FALSE(RunEditor(rule, 0, script));
}

// The pop-up belongs to every action type: another type keeps what was typed there. A body of
// three lines fits the e-mail panel whole, and the editor keeps its size.
TEST_F(RuleEditor, AnotherActionTypeKeepsThePopupAndTheEmailBodyFits) {
  TRule rule(nullptr);
  QSize before;
  ModalScript script;
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    SetControl(form, "EventAlarmMsgEdit", "Too hot: %VALUE%");
    SetControl(form, "EventNormalMsgEdit", "Cool again");
    SetControl(form, "MessageCheck", "0");
    SetControl(form, "ActionComboBox", QString::number(atEmail));
    EXPECT_EQ(ControlValue(form, "EventAlarmMsgEdit"), "Too hot: %VALUE%");
    EXPECT_EQ(ControlValue(form, "EventNormalMsgEdit"), "Cool again");
    EXPECT_EQ(ControlValue(form, "MessageCheck"), "0");

    // The size is taken before the e-mail dialog opens and compared once the editor shows the
    // three-line body.
    before = form.size();
    Click(form, "EditEmailButton");
  });
  script
      .On<TEmailForm>([](TEmailForm& email) {
        email.SetFields({"ops@example.org", "", "", "Alarm", "line one\nline two\nline three"});
        email.accept();
      })
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        auto& body = Find<QLabel>(form, "EmailBodyLabel");
        EXPECT_EQ(form.size(), before) << "the editor does not jump";
        // boundingRect with word wrap gives the height the label's text needs within its contents
        // rect, and that height must fit.
        const QRect needed = body.fontMetrics().boundingRect(
            body.contentsRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body.text());
        EXPECT_LE(needed.height(), body.contentsRect().height()) << "three lines, whole";
        Click(form, "OKBitBtn");
      });
  ASSERT_TRUE(RunEditor(rule, 0, script));
  EXPECT_EQ(rule.Action().AlarmPopupMsg, "Too hot: %VALUE%");
  EXPECT_EQ(static_cast<const TEmailAction&>(rule.Action()).Body, "line one\nline two\nline three");
}

TEST_F(RuleEditor, PeriodProposesADelayOfThreePeriodsAndTooShortDelaysGoBackToIt) {
  const struct {
    int period;
    int delay;
    int unit;
  } defaults[] = {{0, 0, 0}, {1, 6, 0},  {2, 15, 0}, {3, 30, 0}, {4, 90, 0},  {5, 3, 1},
                  {6, 6, 1}, {7, 15, 1}, {8, 30, 1}, {9, 45, 1}, {10, 90, 1}, {11, 3, 2}};
  TRule rule(nullptr);
  ModalScript script;
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    // Index 2 is the value watchdog, the condition whose period combo box is exercised below.
    SetControl(form, "ConditionComboBox", "2");
    for (const auto& d : defaults) {
      SetControl(form, "ValWDPeriodComboBox", QString::number(d.period));
      EXPECT_EQ(ControlValue(form, "ValWDDelaySpinEdit").toInt(), d.delay) << d.period;
      EXPECT_EQ(ControlValue(form, "ValWDDelayUnitComboBox").toInt(), d.unit) << d.period;
    }

    // The value watchdog's panel holds values now: the type change asks first.
    SetControl(form, "ConditionComboBox", "1");
  });
  // The first type change is declined, so the condition stays at 2 and the period keeps 11, the
  // last value the loop set.
  script.Box(QMessageBox::No).On<TEditRuleForm>([&](TEditRuleForm& form) {
    EXPECT_EQ(ControlValue(form, "ConditionComboBox"), "2") << "No keeps the type";
    EXPECT_EQ(ControlValue(form, "ValWDPeriodComboBox"), "11") << "and its values";
    SetControl(form, "ConditionComboBox", "1");
  });
  // The second change is accepted, and index 1 is the device watchdog.
  script.Box(QMessageBox::Yes).On<TEditRuleForm>([&](TEditRuleForm& form) {
    SetControl(form, "DevWDPeriodComboBox", "4");
    EXPECT_EQ(ControlValue(form, "DevWDDelaySpinEdit"), "90");
    EXPECT_EQ(ControlValue(form, "DevWDDelayUnitComboBox"), "0");
    EXPECT_EQ(Find<QCheckBox>(form, "PeriodicalCheckBox").text(),
              "Repeat action every 30 Seconds until condition is valid");
    // With period 4 (30 s), 50 s is below the two-period minimum of 60 s, so the field falls back
    // to the proposal 90.
    SetControl(form, "DevWDDelaySpinEdit", "50");
    EXPECT_EQ(ControlValue(form, "DevWDDelaySpinEdit"), "90") << "50 s is less than 2 x 30 s";
    SetControl(form, "DevWDDelayUnitComboBox", "1");
    SetControl(form, "DevWDDelaySpinEdit", "1");
    EXPECT_EQ(ControlValue(form, "DevWDDelaySpinEdit"), "1") << "1 minute is 2 x 30 s";
    EXPECT_EQ(ControlValue(form, "DevWDDelayUnitComboBox"), "1");
    // Switching the unit back to seconds turns the 1 minute into 1 s, which is too short, so the
    // proposal 90 returns.
    SetControl(form, "DevWDDelayUnitComboBox", "0");
    EXPECT_EQ(ControlValue(form, "DevWDDelaySpinEdit"), "90") << "1 second is too short";

    // A delay typed digit by digit is checked once it is typed, not at its first digit.
    SetControl(form, "DevWDPeriodComboBox", "3");
    auto& delay = Find<QSpinBox>(form, "DevWDDelaySpinEdit");
    delay.selectAll();
    QTest::keyClicks(&delay, "120");
    // interpretText commits the typed text, and the check runs at that point rather than on each
    // digit.
    delay.interpretText();
    EXPECT_EQ(delay.value(), 120);
    Click(form, "OKBitBtn");
  });
  ASSERT_TRUE(RunEditor(rule, 0, script));
  // Two boxes were shown, one for the declined change and one for the accepted one. Only the first
  // is checked, with No as its default.
  ASSERT_EQ(script.Boxes.size(), 2u);
  EXPECT_EQ(script.Boxes[0].Text,
            "Changing the condition type discards the values of its "
            "panel.\n\nChange the condition type?");
  EXPECT_EQ(script.Boxes[0].DefaultButton, QMessageBox::No);
  // The saved condition is the device watchdog with the last period, 3, and the typed 120 in unit
  // 0.
  const auto& watchdog = static_cast<const TDevWDCondition&>(rule.Condition());
  EXPECT_EQ(watchdog.Period, 3);
  EXPECT_EQ(watchdog.DelayValue, 120);
  EXPECT_EQ(watchdog.DelayUnit, 0);
}

TEST_F(RuleEditor, DeviceListIsEditedThroughTheChooserAndStoredAsAddressAndPort) {
  TRule rule(nullptr);
  rule.SetConditionType(ctDevWD);
  // The rule starts with one device, which the list shows as address:port.
  static_cast<TDevWDCondition&>(rule.Condition()).DevList.AddItem("127.0.0.2", 81, 0);
  QString offered;
  std::vector<bool> removeEnabled;
  ModalScript script;
  script
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        EXPECT_EQ(ControlValue(form, "DevWDListBox"), "127.0.0.2:81");
        Click(form, "EditButton");
      })
      .On<QInputDialog>([&](QInputDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select devices");
        offered = dialog.textValue();
        // One device per line. The expected list shows the uppercase URL reduced to host and port,
        // the blank line dropped, and the port 80 added where none was given.
        dialog.setTextValue("127.0.0.2:81\nHTTP://127.0.0.3:8081/index.html\n\n127.0.0.4\n");
        dialog.accept();
      })
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        EXPECT_EQ(ControlValue(form, "DevWDListBox"), "127.0.0.2:81\n127.0.0.3:8081\n127.0.0.4:80");
        auto& list = Find<QListWidget>(form, "DevWDListBox");
        auto& remove = Find<QPushButton>(form, "RemoveButton");
        // Remove is disabled with no row selected, enabled once a row is selected, and disabled
        // again after the row is removed.
        removeEnabled.push_back(remove.isEnabled());
        list.setCurrentRow(0);
        removeEnabled.push_back(remove.isEnabled());
        remove.click();
        removeEnabled.push_back(remove.isEnabled());
        // A line as an older list may hold it: capitals, scheme and page.
        list.addItem("HTTP://BOX.LOCAL:81/VALUES.XML");
        Click(form, "OKBitBtn");
      });
  ASSERT_TRUE(RunEditor(rule, 0, script));
  EXPECT_EQ(offered, "127.0.0.2:81");
  EXPECT_EQ(removeEnabled, (std::vector<bool>{false, true, false}));
  const TDevList& devices = static_cast<const TDevWDCondition&>(rule.Condition()).DevList;
  ASSERT_EQ(devices.Count(), 3);
  // The first device was removed, and the line that was added is stored in lower case as
  // box.local:81, without its scheme or page.
  EXPECT_EQ(devices.ListText(" ", false, false), "127.0.0.3:8081 127.0.0.4:80 box.local:81");
}

TEST_F(RuleEditor, OutputAndSensorChoosersChangeOnlyWhatTheyChose) {
  const struct {
    const char* button;
    const char* title;
    const char* address;
    const char* port;
    const char* id;
    bool accept;
  } cases[] = {
      {"OutSpeedButton", "Output chooser", "OutIPEdit", "OutPortEdit", "OutIDEdit", true},
      {"Button1", "Sensor chooser", "ValWDIPEdit", "ValWDPortEdit", "ValWDIDEdit", true},
      {"Button1", "Sensor chooser", "ValWDIPEdit", "ValWDPortEdit", "ValWDIDEdit", false},
  };
  // The output chooser is tried accepted only; the sensor chooser is tried both accepted and
  // rejected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TRule rule(nullptr);
    QString offered;
    ModalScript script;
    script
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          // The value watchdog and the relay output together show the fields of both choosers.
          SetControl(form, "ConditionComboBox", "2");
          SetControl(form, "ActionComboBox", "1");
          SetControl(form, c.address, "127.0.0.2");
          // A port that is not a number, which the chooser is offered as 80.
          SetControl(form, c.port, "web");
          SetControl(form, c.id, "160");
          Click(form, c.button);
        })
        .On<QInputDialog>([&](QInputDialog& dialog) {
          EXPECT_EQ(dialog.windowTitle(), c.title);
          offered = dialog.textValue();
          // An accepted answer is split into the address and port fields and leaves the ID alone;
          // a rejected one changes none of the three.
          dialog.setTextValue("127.0.0.9:8081");
          c.accept ? dialog.accept() : dialog.reject();
        })
        .On<TEditRuleForm>([&](TEditRuleForm& form) {
          EXPECT_EQ(ControlValue(form, c.address), c.accept ? "127.0.0.9" : "127.0.0.2");
          EXPECT_EQ(ControlValue(form, c.port), c.accept ? "8081" : "web");
          EXPECT_EQ(ControlValue(form, c.id), "160");
          Click(form, "CancelBitBtn");
        });
    // The result is ignored because Cancel makes Edit return false; the checks made in the steps
    // are what this test is about.
    RunEditor(rule, 0, script);
    EXPECT_EQ(offered, "127.0.0.2:80") << "a port that is not a number is 80";
  }
}

TEST_F(RuleEditor, MacrosGoInAtTheCaretOfTheFieldTheMenuWasOpenedOn) {
  TRule rule(nullptr);
  rule.SetActionType(atEmail);
  std::vector<QString> menuItems;
  ModalScript script;
  script
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        // The editor's macro menu is found by name, and its actions are checked against MacroName
        // after the editor closes.
        auto* menu = form.findChild<TMacroMenu*>("MacroMenu");
        ASSERT_NE(menu, nullptr);
        for (QAction* item : menu->actions()) {
          menuItems.push_back(item->text());
        }
        auto& alarm = Find<QLineEdit>(form, "EventAlarmMsgEdit");
        auto& normal = Find<QLineEdit>(form, "EventNormalMsgEdit");
        alarm.setText("Temp  now");
        // The caret is between the two spaces, so %VALUE% (7 characters) goes in there and the
        // caret ends at 5 + 7 = 12.
        alarm.setCursorPosition(5);
        normal.setText("back");
        // The normal field's whole text is selected, yet the macro is appended after it and the
        // selection is cleared, as the checks below show.
        normal.setSelection(0, 4);
        // Emitting the signal stands for a right click, and the menu inserts into the field whose
        // signal came last.
        emit alarm.customContextMenuRequested(QPoint(2, 2));
        menu->actions()[3]->trigger();
        emit normal.customContextMenuRequested(QPoint(2, 2));
        menu->actions()[0]->trigger();
        menu->hide();
        EXPECT_EQ(alarm.text(), "Temp %VALUE% now");
        EXPECT_EQ(alarm.cursorPosition(), 12);
        EXPECT_EQ(normal.text(), "back%RULENAME%");
        EXPECT_FALSE(normal.hasSelectedText());
        Click(form, "EditEmailButton");
      })
      .On<TEmailForm>([&](TEmailForm& dialog) {
        // The e-mail dialog lists the macro names in Label6 and has a macro menu of its own.
        EXPECT_EQ(Find<QLabel>(dialog, "Label6").text().toStdString(), MacroNameList());
        auto* menu = dialog.findChild<TMacroMenu*>("MacroMenu");
        ASSERT_NE(menu, nullptr);
        auto& subject = Find<QLineEdit>(dialog, "SubjEdit");
        auto& body = Find<QPlainTextEdit>(dialog, "BodyMemo");
        subject.setText("Alarm");
        body.setPlainText("Devices:\n");
        body.moveCursor(QTextCursor::End);
        emit body.customContextMenuRequested(QPoint(2, 2));
        // Action 14 puts %DEVICE_LIST% at the body's end, after the line feed. Action 2 puts %IP%
        // after "Alarm", where setText left the caret.
        menu->actions()[14]->trigger();
        emit subject.customContextMenuRequested(QPoint(2, 2));
        menu->actions()[2]->trigger();
        menu->hide();
        Click(dialog, "OkBitBtn");
      })
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        EXPECT_EQ(ControlValue(form, "EmailSubjLabel"), "Alarm%IP%");
        EXPECT_EQ(ControlValue(form, "EmailBodyLabel"), "Devices:\n%DEVICE_LIST%");
        Click(form, "OKBitBtn");
      });
  ASSERT_TRUE(RunEditor(rule, 0, script));
  // The menu holds exactly kMacroCount actions, named in order as MacroName gives them.
  ASSERT_EQ(menuItems.size(), static_cast<size_t>(kMacroCount));
  for (int i = 0; i < kMacroCount; ++i) {
    EXPECT_EQ(menuItems[i].toStdString(), MacroName(i));
  }
  EXPECT_EQ(rule.Action().AlarmPopupMsg, "Temp %VALUE% now");
}

TEST_F(RuleEditor, SettingsButtonsOpenThePageOfTheirAction) {
  const struct {
    int condition;
    int action;
    const char* button;
    int page;
  } cases[] = {
      {ctAlert, atNone, "SMTPSettingsButton", 1},
      {ctAlert, atLocalSMS, "ModemSettingsButton", 3},
      {ctAlert, atSoapSMS, "ModemSettingsButton", 2},
      {ctAlert, atEmail, "EmailSettingsButton", 4},
  };
  TRule rule(nullptr);
  ModalScript script;
  // The SNMP button's object name is SMTPSettingsButton, as the label check shows. Each case sets
  // the condition and action, then clicks that case's button.
  script.On<TEditRuleForm>([&](TEditRuleForm& form) {
    EXPECT_EQ(Find<QPushButton>(form, "SMTPSettingsButton").text(), "SNMP Settings...");
    for (const auto& c : cases) {
      SetControl(form, "ConditionComboBox", QString::number(c.condition));
      SetControl(form, "ActionComboBox", QString::number(c.action));
      Click(form, c.button);
    }
    Click(form, "CancelBitBtn");
  });
  RunEditor(rule, 0, script);
  // One page per click, in case order. The two SMS actions share a button but ask for pages 3 and
  // 2.
  EXPECT_EQ(host.Pages, (std::vector<int>{1, 3, 2, 4}));
}

TEST_F(RuleEditor, BrowseButtonsOfferSoundsAndExecutables) {
  ScratchFolder sounds;
  WriteText(sounds.File("bell.wav"), "");
  WriteText(sounds.File("bell.oga"), "");  // the tray notifier plays WAV files only
  ScratchFolder programs;
  WriteText(programs.File("notify.sh"), "#!/bin/sh\n");
  // Only notify.sh gets the owner's execute permission. notes.txt does not, and the expected
  // listing leaves it out.
  std::filesystem::permissions(programs.File("notify.sh"), std::filesystem::perms::owner_all);
  WriteText(programs.File("notes.txt"), "");
  // The editor opens its browse dialogs in these folders, as the sound dialog's directory check
  // shows.
  editor.SoundFolder = QString::fromStdString(sounds.Path());
  editor.ProgramFolder = QString::fromStdString(programs.Path());

  QStringList soundFilters;
  QString soundFolder;
  QStringList listedPrograms;
  TRule rule(nullptr);
  ModalScript script;
  script
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        // Action index 2 is the sound action and index 3 runs a program.
        SetControl(form, "ActionComboBox", "2");
        Click(form, "SoundSpeedButton");
      })
      .On<QFileDialog>(
          [&](QFileDialog& dialog) {
            // This act runs only once the dialog has listed the sound folder, since the folder is
            // read in the background.
            soundFilters = dialog.nameFilters();
            soundFolder = dialog.directory().absolutePath();
            Pick(dialog, "bell.wav");
          },
          [&](QFileDialog& dialog) { return !Listed(dialog, sounds.Path()).isEmpty(); })
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        EXPECT_EQ(ControlValue(form, "SoundEdit").toStdString(), sounds.File("bell.wav"));
        SetControl(form, "ActionComboBox", "3");  // asks: the sound panel holds a sound
      })
      .Box(QMessageBox::Yes)
      .On<TEditRuleForm>([&](TEditRuleForm& form) { Click(form, "RunSpeedButton"); })
      .On<QFileDialog>(
          [&](QFileDialog& dialog) {
            // Only notify.sh is listed, though notes.txt is in the same folder.
            listedPrograms = Listed(dialog, programs.Path());
            Pick(dialog, "notify.sh");
          },
          [&](QFileDialog& dialog) { return !Listed(dialog, programs.Path()).isEmpty(); })
      .On<TEditRuleForm>([&](TEditRuleForm& form) {
        EXPECT_EQ(ControlValue(form, "CmdEdit").toStdString(), programs.File("notify.sh"));
        Click(form, "OKBitBtn");
      });
  ASSERT_TRUE(RunEditor(rule, 0, script));
  // The only name filter is WAV, so bell.oga is never offered.
  EXPECT_EQ(soundFilters.join(";;").toStdString(), "Sound files (*.wav)");
  EXPECT_EQ(soundFolder.toStdString(), sounds.Path());
  EXPECT_EQ(listedPrograms.join(", ").toStdString(), "notify.sh");
  // The program action saves the full path of the picked file.
  EXPECT_EQ(static_cast<const TProgramAction&>(rule.Action()).Cmd, programs.File("notify.sh"));
}

}  // namespace
}  // namespace korvane::testing
