// The Alarms view of the main window against the real service: alarms raised by traps come
// in live, and what is acknowledged, cleared or muted from the view reaches the service
// (checked with korvanectl), alarm by alarm.
#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <fstream>

#include "alarmdeskpanel.h"
#include "alarmfiltermodel.h"
#include "alarmlistmodel.h"
#include "childprocess.h"
#include "clientwindow.h"
#include "controlclient.h"
#include "rulefiltermodel.h"
#include "sensortrap.h"

namespace korvane::testing {
namespace {

constexpr char kSensorRule[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>1</ID>"
    "<ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Hot</Name>"
    "<Condition><SensName>*</SensName></Condition><Action><PopupEnable>1</PopupEnable>"
    "</Action></Rule></Rules>";

class AlarmDesk : public ClientWindow {
 protected:
  // The service with one rule that opens an alarm for every sensor in alarm; the window on
  // it, logged in.
  void OpenOnService(bool changedPassword = false) {
    // The rules file has to exist before StartService so the service starts with rule 1. The
    // temporary stream is closed at the end of this statement, so the file is complete by then.
    std::ofstream(service.RulesPath()) << kSensorRule;
    StartService(changedPassword);
    OpenWindow();
    // Callers raise traps as soon as this returns, so it waits until the single rule has reached
    // the window and the client reports a connection.
    ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->Client().IsConnected(); }))
        << Diagnosis();
  }

  // The service with the sensor rule and the operator password "watch-pw"; with
  // `changedPassword` the default password no longer logs in.
  void StartWithOperator(bool changedPassword) {
    std::ofstream(service.RulesPath()) << kSensorRule;
    // The settings are written first, and the two password keys are then written into them. The
    // block ends the TIniFile before service.Start() runs.
    service.WriteSettings();
    {
      TIniFile settings(service.SettingsPath());
      if (changedPassword) {
        // Only with `changedPassword` does the default key name get PasswordKey(kPassword). The
        // window then stays logged out, as the operator test asserts with LoggedIn() false.
        ASSERT_TRUE(WritePassword(settings, PasswordKey(kPassword)));
      }
      ASSERT_TRUE(WritePassword(settings, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
    }
    service.Start();
    // OpenWindow is called after this helper, so the client settings stored at the default path
    // point the new window at this service's control port and socket.
    TClientSettings target;
    target.Port = service.ControlPort();
    target.Socket = service.SocketPath();
    ASSERT_TRUE(target.Store(TClientSettings::DefaultPath()));
  }

  // The default state "alarm" opens or repeats an alarm for `sensor`. The clearing test sends
  // "normal" for the same sensor to clear it.
  void Raise(const std::string& sensor, const std::string& state = "alarm") {
    ASSERT_EQ(SendSensorTrap(service.Folder() + "/snmp", service.TrapPort(), sensor, state), 0);
  }

  TAlarmDeskPanel& Desk() const { return form->AlarmDesk(); }
  QTreeView& List() const { return *Control<QTreeView>(*form, "AlarmList"); }
  // The label reads as "<n> open, <m> unacknowledged". Tests wait on this text because it changes
  // only once the service's update has been applied.
  QString CountPanel() const { return Control<QLabel>(*form, "AlarmCountPanel")->text(); }

  // The row shown for the alarm of `source`, or -1.
  int ShownRow(const QString& source) const {
    // The search runs over the filtered and sorted view, not the full model. An alarm hidden by
    // the kind or find filter therefore gives -1 even though it still exists.
    const QAbstractItemModel& shown = Desk().Shown();
    for (int row = 0; row < shown.rowCount(); ++row) {
      if (shown.index(row, TAlarmListModel::SourceColumn).data().toString() == source) {
        return row;
      }
    }
    return -1;
  }
  QString Cell(const QString& source, int column) const {
    const int row = ShownRow(source);
    // "<no row>" gives a readable failure message instead of data read from an invalid index. The
    // clearing test switches the kind combo before reading a cleared alarm for this reason.
    return row < 0 ? QStringLiteral("<no row>")
                   : Desk().Shown().index(row, column).data().toString();
  }
  void Select(const QString& source) {
    const int row = ShownRow(source);
    ASSERT_GE(row, 0) << source.toStdString();
    // ClearAndSelect with Rows replaces any earlier selection with the whole row, so the dialogs
    // act on exactly this one alarm.
    List().selectionModel()->select(
        Desk().Shown().index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  RunResult Ctl(std::vector<std::string> args) const {
    // `args` is taken by value, so prepending the binary and its --socket option leaves the
    // caller's vector alone. No password is passed here.
    args.insert(args.begin(), {KORVANECTL_BINARY, "--socket", service.SocketPath()});
    return RunToEnd(args);
  }

  // Fills the Acknowledge dialog with `comment` and the expiry item `expiry`, then OK.
  static bool AnswerAck(QWidget& window, const QString& comment, int expiry) {
    // Returning false for any other window lets a handler chain this after another answerer, as
    // the operator test does with TypePassword. Item 1 gives an acknowledgement with an end time,
    // and item 3 gives "until clear", as the tests check.
    if (window.objectName() != QStringLiteral("AlarmAckForm")) {
      return false;
    }
    Control<QLineEdit>(window, "CommentEdit")->setText(comment);
    Control<QComboBox>(window, "ExpiryComboBox")->setCurrentIndex(expiry);
    Control<QPushButton>(window, "OKButton")->click();
    return true;
  }
};

TEST_F(AlarmDesk, AlarmsFromTrapsComeInLiveAndOnlyTheChosenOneIsAcknowledged) {
  OpenOnService();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn(); })) << Diagnosis();
  EXPECT_EQ(CountPanel(), "0 open, 0 unacknowledged");
  Raise("Temperature");
  Raise("Humidity");
  // This counts the unfiltered model, so the wait does not depend on the kind shown.
  ASSERT_TRUE(WaitUntil([&] { return Desk().Alarms().rowCount() == 2; })) << Diagnosis();
  EXPECT_EQ(CountPanel(), "2 open, 2 unacknowledged");
  auto* tabs = Control<QTabWidget>(*form, "MainTabs");
  // The tab title carries the open count and keeps its "&" mnemonic.
  EXPECT_EQ(tabs->tabText(tabs->indexOf(Control<QWidget>(*form, "AlarmsPage"))), "Ala&rms (2)");
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::StateColumn), "Open");
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::RuleColumn), "Hot");
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::DeviceColumn), "Rack A (127.0.0.1)");
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::ValueColumn), "35.5 C");
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::CountColumn), "1");

  Select("Temperature");
  auto* ack = Control<QPushButton>(*form, "AckButton");
  ASSERT_TRUE(ack->isEnabled());
  // The handler has to be in place before the click, because the click opens the Acknowledge
  // dialog that it answers.
  watcher.SetHandler([](QWidget& window) { return AnswerAck(window, "on my way", 1); });
  ack->click();

  ASSERT_TRUE(WaitUntil([&] { return CountPanel() == "2 open, 1 unacknowledged"; })) << Diagnosis();
  EXPECT_EQ(watcher.CountShown("AlarmAckForm"), 1);
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::StateColumn), "Acknowledged");
  EXPECT_TRUE(Cell("Temperature", TAlarmListModel::AckByColumn).startsWith("administrator"))
      << Cell("Temperature", TAlarmListModel::AckByColumn).toStdString();
  EXPECT_FALSE(Cell("Temperature", TAlarmListModel::AckUntilColumn).isEmpty());
  EXPECT_EQ(Cell("Humidity", TAlarmListModel::AckByColumn), "");

  const RunResult json = Ctl({"alarms", "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find(R"("source":"Temperature")"), std::string::npos) << json.Out;
  // Exactly one acknowledged entry shows that the request carried only the selected alarm.
  EXPECT_EQ(Occurrences(json.Out, R"("acknowledged":true)"), 1u) << json.Out;
  EXPECT_NE(json.Out.find(R"("ackComment":"on my way","ackUntil":")"), std::string::npos)
      << "a day, not until clear: " << json.Out;

  // The unacknowledged filter lets the other one through; the find field narrows further.
  Control<QComboBox>(*form, "AlarmKindComboBox")->setCurrentIndex(1);
  // The unacknowledged kind hides Temperature although it is still open.
  EXPECT_EQ(Desk().Shown().rowCount(), 1);
  EXPECT_EQ(ShownRow("Humidity"), 0);
  Control<QLineEdit>(*form, "AlarmFindEdit")->setText("TEMP");
  // Temperature would match "TEMP" in any case, yet no rows remain. Kind and text filters both
  // have to let a row through.
  EXPECT_EQ(Desk().Shown().rowCount(), 0);
  // The count label shows the rows let through against all alarms in the model.
  EXPECT_EQ(Control<QLabel>(*form, "AlarmCountLabel")->text(), "0 of 2 alarms");
}

TEST_F(AlarmDesk, AClearedAlarmLeavesTheOpenListAndClearByHandAsksFirst) {
  OpenOnService();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn(); })) << Diagnosis();
  Raise("Temperature");
  Raise("Humidity");
  ASSERT_TRUE(WaitUntil([&] { return Desk().Shown().rowCount() == 2; })) << Diagnosis();
  // The "normal" trap clears Temperature. It drops out of the default open list but stays
  // unacknowledged, which the count panel confirms.
  Raise("Temperature", "normal");
  ASSERT_TRUE(WaitUntil([&] { return Desk().Shown().rowCount() == 1; })) << Diagnosis();
  EXPECT_EQ(CountPanel(), "1 open, 2 unacknowledged") << "cleared, still to be acknowledged";

  Select("Humidity");
  watcher.SetHandler([](QWidget&) { return false; });  // No: the default button of the box
  Control<QPushButton>(*form, "ClearAlarmButton")->click();
  // Queued events are run so that the confirmation box is shown and dismissed before the checks
  // below.
  RunQueued();
  ASSERT_EQ(watcher.Messages().size(), 1);
  // Humidity is alarm 2 here, since it was raised second. The tray test relies on the same
  // numbering with "ack 2".
  EXPECT_EQ(watcher.Messages()[0],
            "Clear alarm 2 by hand?\n\nA further alarm event opens it again.");
  // The unchanged count shows that nothing reached the service after the box was refused.
  EXPECT_EQ(CountPanel(), "1 open, 2 unacknowledged");

  watcher.SetHandler([](QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    if (box == nullptr) {
      return false;
    }
    // Any message box is answered with Yes this time, so the clear is confirmed.
    box->button(QMessageBox::Yes)->click();
    return true;
  });
  Control<QPushButton>(*form, "ClearAlarmButton")->click();
  ASSERT_TRUE(WaitUntil([&] { return CountPanel() == "0 open, 2 unacknowledged"; })) << Diagnosis();
  // Cleared alarms are not in the open list, so combo item 2 is chosen before reading Humidity's
  // row.
  Control<QComboBox>(*form, "AlarmKindComboBox")->setCurrentIndex(2);
  EXPECT_EQ(Cell("Humidity", TAlarmListModel::StateColumn), "Cleared");
}

TEST_F(AlarmDesk, TheMuteDialogMutesARuleAndUnmuteEndsIt) {
  OpenOnService();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn(); })) << Diagnosis();
  Raise("Temperature");
  ASSERT_TRUE(WaitUntil([&] { return Desk().Alarms().rowCount() == 1; })) << Diagnosis();
  Select("Temperature");
  watcher.SetHandler([](QWidget& window) {
    if (window.objectName() != QStringLiteral("MuteForm")) {
      return false;
    }
    // The dialog comes pre-filled from the selected alarm. Rule mode is checked, the rule is shown
    // as its ID and name separated by two spaces, and the device is the alarm's address.
    EXPECT_TRUE(Control<QRadioButton>(window, "RuleRadioButton")->isChecked());
    EXPECT_EQ(Control<QComboBox>(window, "RuleComboBox")->currentText(), "1  Hot");
    EXPECT_EQ(Control<QLineEdit>(window, "DeviceEdit")->text(), "127.0.0.1");
    Control<QLineEdit>(window, "CommentEdit")->setText("fan swap");
    Control<QComboBox>(window, "DurationComboBox")->setCurrentIndex(0);  // 1 hour
    Control<QPushButton>(window, "OKButton")->click();
    return true;
  });
  Control<QPushButton>(*form, "MuteButton")->click();

  auto* mutes = Control<QTreeWidget>(*form, "MuteList");
  ASSERT_TRUE(WaitUntil([&] { return mutes->topLevelItemCount() == 1; })) << Diagnosis();
  // Column 1 of the mute list names the target and column 4 holds the comment.
  EXPECT_EQ(mutes->topLevelItem(0)->text(1), "rule 1");
  EXPECT_EQ(mutes->topLevelItem(0)->text(4), "fan swap");
  // A muted alarm shows "until " followed by the mute's end time.
  EXPECT_TRUE(Cell("Temperature", TAlarmListModel::MutedColumn).startsWith("until "));
  const RunResult listed = Ctl({"mutes"});
  EXPECT_NE(listed.Out.find("rule 1"), std::string::npos) << listed.Out;
  EXPECT_NE(listed.Out.find("fan swap"), std::string::npos) << listed.Out;

  auto* unmute = Control<QPushButton>(*form, "UnmuteButton");
  // Unmute is enabled only while a mute entry is selected.
  EXPECT_FALSE(unmute->isEnabled()) << "nothing chosen";
  mutes->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(unmute->isEnabled());
  unmute->click();
  ASSERT_TRUE(WaitUntil([&] { return mutes->topLevelItemCount() == 0; })) << Diagnosis();
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::MutedColumn), "");
  // With no mutes left, the JSON listing is an empty array.
  EXPECT_EQ(Ctl({"mutes", "--json"}).Out, "[]\n");
}

// What the tray (or anyone) acknowledges reaches the view as the service pushes it.
TEST_F(AlarmDesk, AnAcknowledgementMadeElsewhereShowsAtOnce) {
  // The default password is kept, so the window logs in on its own.
  StartWithOperator(false);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn(); })) << Diagnosis();
  Raise("Temperature");
  Raise("Humidity");
  ASSERT_TRUE(WaitUntil([&] { return CountPanel() == "2 open, 2 unacknowledged"; })) << Diagnosis();

  // The operator password goes in through the environment. The window plays no part in this
  // acknowledgement.
  const RunResult acked = RunToEnd({KORVANECTL_BINARY, "--socket", service.SocketPath(), "ack", "2",
                                    "--until-clear", "--comment", "on site"},
                                   {"KORVANE_PASSWORD=watch-pw"});
  ASSERT_EQ(acked.ExitCode, 0) << acked.Err;
  // The window changes only when the service pushes the acknowledgement, so the test waits for it.
  ASSERT_TRUE(WaitUntil([&] { return CountPanel() == "2 open, 1 unacknowledged"; })) << Diagnosis();
  EXPECT_TRUE(Cell("Humidity", TAlarmListModel::AckByColumn).startsWith("operator"))
      << Cell("Humidity", TAlarmListModel::AckByColumn).toStdString();
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::AckByColumn), "");
}

TEST_F(AlarmDesk, AnOperatorLoginIsEnoughToAcknowledgeAndDoubleClickOpensTheRule) {
  // With the default password changed, the window stays logged out. The wait below is therefore on
  // the rules, not on LoggedIn().
  StartWithOperator(true);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1; })) << Diagnosis();
  Raise("Temperature");
  ASSERT_TRUE(WaitUntil([&] { return Desk().Alarms().rowCount() == 1; })) << Diagnosis();
  ASSERT_FALSE(form->LoggedIn());

  Select("Temperature");
  // One handler serves both dialogs: the password prompt first, then the Acknowledge dialog with
  // an empty comment and expiry item 3.
  watcher.SetHandler(
      [](QWidget& window) { return TypePassword(window, "watch-pw") || AnswerAck(window, "", 3); });
  // From the menu this time, as the buttons do.
  auto* menuItem = Control<QAction>(*form, "AckAlarmsMainMenu");
  ASSERT_TRUE(menuItem->isEnabled());
  menuItem->trigger();
  ASSERT_TRUE(WaitUntil([&] { return CountPanel() == "1 open, 0 unacknowledged"; })) << Diagnosis();
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 1);
  EXPECT_EQ(watcher.CountShown("AlarmAckForm"), 1);
  // The login is asked before the Acknowledge dialog opens.
  EXPECT_LT(watcher.Shown().indexOf("PasswdForm"), watcher.Shown().indexOf("AlarmAckForm"));
  EXPECT_EQ(Control<QLabel>(*form, "ModePanel")->text(), "Operator Mode");
  EXPECT_TRUE(Cell("Temperature", TAlarmListModel::AckByColumn).startsWith("operator"))
      << Cell("Temperature", TAlarmListModel::AckByColumn).toStdString();
  EXPECT_EQ(Cell("Temperature", TAlarmListModel::AckUntilColumn), "until clear");
  EXPECT_TRUE(watcher.Messages().isEmpty()) << watcher.Messages().join("|").toStdString();

  // The rule editor needs the administrator: its login is asked for, and cancelled here.
  watcher.SetHandler([](QWidget&) { return false; });
  auto* tabs = Control<QTabWidget>(*form, "MainTabs");
  // The Alarms page is made current so the list is visible and its row rectangles are valid.
  tabs->setCurrentWidget(Control<QWidget>(*form, "AlarmsPage"));
  QTreeView& list = List();
  // The point is the centre of the first shown row's first cell, in viewport coordinates.
  const QPointF at = list.visualRect(Desk().Shown().index(0, 0)).center();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    // The press, release, double-click, release sequence matches a real double click. Only the
    // releases report no buttons held.
    QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &event);
  }
  // The double click switches to the Rules page, which shows the alarm's rule.
  EXPECT_EQ(tabs->currentWidget()->objectName(), "RulesPage");
  EXPECT_EQ(form->ShownRules().rowCount(), 1);
  // The second password prompt is the administrator login asked for by the rule editor.
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 2) << watcher.Shown().join(",").toStdString();
  // The cancelled login leaves the rule editor unopened.
  EXPECT_TRUE(editor.opened.empty());
}

}  // namespace
}  // namespace korvane::testing
