// The main window against the real service: the first start, logins, requests and what the
// list shows, controls found by object name and dialogs answered as they come up.
#include "mainform.h"

#include <QAction>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>
#include <QUdpSocket>
#include <filesystem>
#include <fstream>

#include "clientwindow.h"
#include "controlclient.h"
#include "devwdcondition.h"
#include "logform.h"
#include "logview.h"
#include "recordtypes.h"
#include "singleinstance.h"
#include "valwdcondition.h"

namespace korvane::testing {
namespace {

// Each test runs the main window against a real service started for it, then checks what the user
// would see: which dialogs came up and in what order, the boxes' texts, the rule list, the status
// bar and the logs. A test first starts the service, where the flag decides whether the automatic
// login with the default password succeeds, and may seed rules or settings. It then sets the
// watcher's handler, which answers each dialog as it opens, and only after that opens the window.
// WaitUntil and WaitForStatus poll while the event loop runs, and RunQueued drains queued events
// before a count is checked. Controls are found by object name, so renaming one in a form breaks
// these tests.
bool ClickChoice(QWidget& window, const char* area) {
  if (window.objectName() != QStringLiteral("BannerForm")) {
    return false;
  }
  QTest::mouseClick(Control<QWidget>(window, area), Qt::LeftButton);
  return true;
}

// Only the name is set; every other field is what TRule's constructor leaves. Callers pass .get()
// to AddRules, so the returned pointer must stay alive until that call returns.
std::unique_ptr<TRule> NamedRule(const std::string& name) {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->Name = name;
  return rule;
}

// The port differs for each service instance, so the expected status text is built from TrapPort
// rather than written out.
QString RunningStatus(const ServiceProcess& service) {
  return QStringLiteral("SNMP traps receiver is running on port ") +
         QString::number(service.TrapPort());
}

TEST_F(ClientWindow, FirstStartOnAnEmptyListShowsWaitAndChooserAndPassesTheChoice) {
  StartService(false);
  // Only the chooser is answered here, with its third choice. The automatic login succeeds in this
  // setup, so no password dialog is expected.
  watcher.SetHandler([](QWidget& window) { return ClickChoice(window, "Choose3Label"); });
  OpenWindow();

  ASSERT_TRUE(WaitUntil([&] { return editor.opened.size() == 1; })) << Diagnosis();
  EXPECT_EQ(editor.opened[0].Preset, 3) << "the default password logged in, so the preset holds";
  // The wait dialog shows only while the list is still coming: an empty list often arrives
  // whole in one read, and then there is nothing to wait for.
  const QStringList& shown = watcher.Shown();
  if (shown.contains("WaitForm")) {
    EXPECT_LT(shown.indexOf("WaitForm"), shown.indexOf("BannerForm"));
  }
  EXPECT_EQ(shown.count("BannerForm"), 1) << shown.join(",").toStdString();
  EXPECT_EQ(shown.count("PasswdForm"), 0);
  EXPECT_TRUE(form->LoggedIn());
  EXPECT_TRUE(Control<QWidget>(*form, "BaloonPanel")->isVisible());
  EXPECT_TRUE(watcher.Messages().isEmpty()) << watcher.Messages().join("|").toStdString();
}

TEST_F(ClientWindow, ChooserAfterAFailedAutomaticLoginAsksForThePasswordAndDropsThePreset) {
  StartService(true);
  watcher.SetHandler([](QWidget& window) {
    // ClickChoice returns false for every window but BannerForm, so the || passes the password
    // dialog on to TypePassword.
    return ClickChoice(window, "Choose3Label") || TypePassword(window, kPassword);
  });
  OpenWindow();

  ASSERT_TRUE(WaitUntil([&] { return editor.opened.size() == 1; })) << Diagnosis();
  // A password had to be typed after the choice, so the editor opens with preset 0 instead of 3.
  EXPECT_EQ(editor.opened[0].Preset, 0);
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 1);
  EXPECT_TRUE(form->LoggedIn());
  EXPECT_TRUE(watcher.Messages().isEmpty()) << "the automatic login fails without a word";
}

TEST_F(ClientWindow, ClosingTheChooserOpensNoEditorAndTheTrapReceiverWarningFollows) {
  // Another program holds the trap port: the service's receiver cannot run.
  QUdpSocket occupant;
  // The port is bound before the service starts, so the service finds it taken; occupant must live
  // until the test ends.
  ASSERT_TRUE(occupant.bind(QHostAddress::Any, static_cast<quint16>(service.TrapPort())));
  StartService(false);
  OpenWindow();  // the watcher closes the chooser with its close button, and the box

  ASSERT_TRUE(WaitUntil([&] { return !watcher.Messages().isEmpty(); })) << Diagnosis();
  EXPECT_EQ(watcher.Messages(),
            QStringList{QStringLiteral("SNMP traps receiver is not running!\n\nProbably another "
                                       "application already occupies UDP port %1.")
                            .arg(service.TrapPort())});
  const QStringList& shown = watcher.Shown();
  EXPECT_LT(shown.indexOf("BannerForm"), shown.indexOf("QMessageBox")) << "the chooser comes first";
  EXPECT_TRUE(editor.opened.empty());
  EXPECT_TRUE(Control<QWidget>(*form, "BaloonPanel")->isVisible());
}

TEST_F(ClientWindow, DoubleClickWhileNotLoggedInLogsInThenEditsThatRule) {
  StartService(true);
  // Two rules, so a double click on row 1 shows that the editor gets the clicked row and not the
  // first one.
  const auto first = NamedRule("Rack A");
  const auto second = NamedRule("Rack B");
  AddRules({first.get(), second.get()}, kPassword);
  watcher.SetHandler([](QWidget& window) { return TypePassword(window, kPassword); });
  editor.onEdit = [](TRule& rule) {
    rule.Name = "Rack B, renamed";
    return true;
  };
  OpenWindow();
  // Both waits are needed: the double click must come after the automatic login has failed and the
  // status is settled, while the window is still logged out.
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 2 && form->Client().IsConnected(); }));
  ASSERT_TRUE(WaitForStatus(RunningStatus(service))) << Diagnosis();
  ASSERT_FALSE(form->LoggedIn());

  DoubleClickRow(*form, 1);

  ASSERT_TRUE(WaitUntil([&] { return editor.opened.size() == 1; })) << Diagnosis();
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 1);
  EXPECT_EQ(editor.opened[0].Name, "Rack B");
  // The id comes from the model's row 1, so editor and list refer to the same record.
  EXPECT_EQ(editor.opened[0].Id, Rules().RuleAt(1)->ID);
  EXPECT_EQ(editor.opened[0].Preset, 0);
  // The list shows the change once the service announces it.
  EXPECT_TRUE(
      WaitUntil([&] { return RuleText(1, TRuleListModel::NameRole) == "Rack B, renamed"; }));
  // This is checked only after the rename has arrived, so any second editor would already have
  // been recorded.
  EXPECT_EQ(editor.opened.size(), 1u) << "one double click, one editor";
}

TEST_F(ClientWindow, RemovingARuleAsksAndTheServiceRemovesIt) {
  StartService(false);
  const auto rule = NamedRule("Door contact");
  // The rule is added with the default password, so the window logs in on its own and needs no
  // password dialog.
  AddRules({rule.get()}, build::kDefaultPassword);
  QStringList asked;
  watcher.SetHandler([&](QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    // Only Yes/No questions are answered here; returning false leaves any other window to the
    // watcher.
    if (box == nullptr || box->standardButtons() != (QMessageBox::Yes | QMessageBox::No)) {
      return false;
    }
    asked << box->text();
    box->button(QMessageBox::Yes)->click();
    return true;
  });
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->LoggedIn(); }));
  auto* list = Control<QTreeView>(*form, "ListBox");
  auto* remove = Control<QAction>(*form, "RemoveMainMenu");
  EXPECT_FALSE(remove->isEnabled()) << "nothing selected";
  // Removal becomes possible only once a row is current.
  list->setCurrentIndex(list->model()->index(0, 0));
  ASSERT_TRUE(remove->isEnabled());

  remove->trigger();

  // This is checked right after trigger without waiting, so the question must be asked inside
  // trigger, before it returns.
  EXPECT_EQ(asked, QStringList{"Are you sure to remove this rule?"});
  EXPECT_TRUE(WaitUntil([&] { return Rules().rowCount() == 0; }));
  EXPECT_TRUE(Control<QWidget>(*form, "BaloonPanel")->isVisible());
  // The removed row took the selection with it, so the action is disabled again.
  EXPECT_FALSE(remove->isEnabled());
}

// The service answers a request it could not store with its reason: the window shows it in
// a box (opened from the event loop, not the socket event) and the list follows the undo.
TEST_F(ClientWindow, ARemovalTheServiceCannotStoreIsShownAndTheRuleStays) {
  StartService(false);
  const auto rule = NamedRule("Door contact");
  AddRules({rule.get()}, build::kDefaultPassword);
  // A link in place of the rules file is never written through.
  const std::string rules = service.RulesPath();
  // The file is moved aside and a symlink takes its place, so the service's write is refused with
  // the reason checked below.
  std::filesystem::rename(rules, rules + ".real");
  std::filesystem::create_symlink(rules + ".real", rules);
  watcher.SetHandler([](QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    if (box == nullptr || box->standardButtons() != (QMessageBox::Yes | QMessageBox::No)) {
      return false;
    }
    box->button(QMessageBox::Yes)->click();
    return true;
  });
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && form->LoggedIn(); }));
  auto* list = Control<QAbstractItemView>(*form, "ListBox");
  list->setCurrentIndex(list->model()->index(0, 0));

  Control<QAction>(*form, "RemoveMainMenu")->trigger();

  ASSERT_TRUE(WaitUntil([&] { return !watcher.Messages().isEmpty(); }));
  // The reason names the full rules path, so the expected text is built from RulesPath.
  EXPECT_EQ(watcher.Messages(), QStringList{QString::fromStdString(
                                    "The rules file could not be written, the change was undone: " +
                                    rules + " is not a regular file")});
  ASSERT_EQ(watcher.MessageBoxes().size(), 1u);
  EXPECT_EQ(watcher.MessageBoxes()[0].icon, QMessageBox::Warning);
  // The row count is awaited because the undo reaches the list through the service and not at
  // once.
  EXPECT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1; }));
}

// One row of the table: the password typed at the prompt, whether another client holds the login
// first, the expected box text, and an optional operator password.
struct LoginFailureCase {
  const char* name;
  const char* password;
  bool otherClientLoggedIn;
  const char* box;
  const char* operatorPassword = "";  // stored when not empty
};

class LoginFailure : public ClientWindow, public ::testing::WithParamInterface<LoginFailureCase> {};

TEST_P(LoginFailure, ShowsItsBox) {
  const LoginFailureCase& test = GetParam();
  StartService(true);
  // An empty operatorPassword stores nothing.
  if (*test.operatorPassword != '\0') {
    TIniFile settings(service.SettingsPath());
    // The key derived from the password is written under the operator key name in the service's
    // settings file before the window connects.
    ASSERT_TRUE(
        WritePassword(settings, PasswordKey(test.operatorPassword), kOperatorPasswordKeyName));
  }
  std::unique_ptr<TestClient> other;
  // A second client logs in first with the right password, and Login is expected to return 0. The
  // window's login then meets a session that is already taken.
  if (test.otherClientLoggedIn) {
    other = std::make_unique<TestClient>(service.ControlPort());
    other->Challenge();
    other->Announce();
    ASSERT_EQ(other->Login(kPassword), 0);
  }
  const QString password = QString::fromLatin1(test.password);
  // password is captured by reference and stays alive until the test ends.
  watcher.SetHandler([&](QWidget& window) { return TypePassword(window, password); });
  OpenWindow();
  auto* login = Control<QAction>(*form, "LoginMainMenu");
  ASSERT_TRUE(WaitForStatus(RunningStatus(service))) << Diagnosis();
  // Enabled once the automatic login with the default password has failed.
  ASSERT_TRUE(WaitUntil([&] { return login->isEnabled(); })) << Diagnosis();

  login->trigger();

  // Only the login asked for from the menu produces a box, so the first message belongs to it.
  ASSERT_TRUE(WaitUntil([&] { return !watcher.Messages().isEmpty(); }));
  // The automatic login failed before, for the same reason, without a box.
  EXPECT_EQ(watcher.Messages(), QStringList{QString::fromLatin1(test.box)});
  EXPECT_FALSE(form->LoggedIn());
  // The menu item stays enabled so the user can try again.
  EXPECT_TRUE(login->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginFailure,
    ::testing::Values(
        LoginFailureCase{"WrongPassword", "not the password", false,
                         "Login failed!\n\nPlease, check your password and try it again."},
        LoginFailureCase{"AnotherClientLoggedIn", kPassword, true,
                         "Another client is already logged!\n\nKorvane does not support more "
                         "logged clients simultaneously."},
        LoginFailureCase{"OperatorPassword", "watch-pw", false,
                         "Logged in as operator!\n\nThe operator password does not allow "
                         "changing rules or settings. Log in with the administrator password.",
                         "watch-pw"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ClientWindow, WatchdogRowsShowWhatTheServiceReports) {
  StartService(false);
  // Nothing listens on the watched port: every poll fails, the device counts as invalid.
  const int silentPort = FreePort();
  auto value = NamedRule("Cold aisle");
  value->SetConditionType(ctValWD);
  auto& valueWatchdog = static_cast<TValWDCondition&>(value->Condition());
  valueWatchdog.DevList.AddItem("127.0.0.1", silentPort, 0);
  auto device = NamedRule("All boxes");
  device->SetConditionType(ctDevWD);
  auto& deviceWatchdog = static_cast<TDevWDCondition&>(device->Condition());
  deviceWatchdog.DevList.AddItem("127.0.0.1", silentPort, 0);
  // Both conditions share the polling fields through TPollCondition, so one loop sets them.
  for (TPollCondition* watchdog : {static_cast<TPollCondition*>(&valueWatchdog),
                                   static_cast<TPollCondition*>(&deviceWatchdog)}) {
    watchdog->Period = 1;  // every 2 s
    watchdog->DelayValue = 0;
  }
  AddRules({value.get(), device.get()}, build::kDefaultPassword);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 2; }));

  // A row in alarm shows the model's alarm colour in StateColourRole, which is compared here.
  const QColor pink = QColor::fromRgb(TRuleListModel::kAlarm);
  const auto inAlarm = [&](int row) {
    return Rules().data(Rules().index(row, 0), TRuleListModel::StateColourRole).value<QColor>() ==
           pink;
  };
  // The longer timeout leaves room for several 2 s polls to fail before the alarm.
  EXPECT_TRUE(WaitUntil([&] { return inAlarm(0) && inAlarm(1); }, std::chrono::seconds(20)))
      << RuleText(0, TRuleListModel::ConditionRole).toStdString() << " / "
      << RuleText(1, TRuleListModel::ConditionRole).toStdString();
  EXPECT_TRUE(RuleText(0, TRuleListModel::ConditionRole)
                  .startsWith(QStringLiteral("Sensor Value Watchdog  -  ")));
  EXPECT_TRUE(
      RuleText(0, TRuleListModel::ConditionRole).endsWith(QStringLiteral(" = device invalid")))
      << RuleText(0, TRuleListModel::ConditionRole).toStdString();
  EXPECT_EQ(RuleText(1, TRuleListModel::ConditionRole),
            QStringLiteral("Device Watchdog  -  1 device(s) / 1 invalid"));
}

TEST_F(ClientWindow, ServiceStopLosesTheConnectionAndAChangeNeedsALoginAgain) {
  StartService(true);
  const auto rule = NamedRule("UPS on battery");
  AddRules({rule.get()}, kPassword);
  watcher.SetHandler([](QWidget& window) { return TypePassword(window, kPassword); });
  OpenWindow();
  auto* login = Control<QAction>(*form, "LoginMainMenu");
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && login->isEnabled(); }))
      << Diagnosis();
  login->trigger();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn(); }));

  service.Stop();

  ASSERT_TRUE(WaitForStatus("Lost connection to Korvane Service")) << Diagnosis();
  EXPECT_FALSE(form->LoggedIn());
  EXPECT_FALSE(login->isEnabled());
  // The list stays as it was; only the connection and the login are lost.
  EXPECT_EQ(Rules().rowCount(), 1) << "the list stays until the user reconnects";
  // The open editor is told once about the lost connection.
  EXPECT_EQ(editor.lostCount, 1);

  service.Start();
  // Reconnecting from the menu empties the list at once, before the service sends the rules again.
  Control<QAction>(*form, "RemoteMainMenu")->trigger();
  EXPECT_EQ(Rules().rowCount(), 0) << "reconnecting empties the list first";
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && login->isEnabled(); }));
  ASSERT_TRUE(WaitForStatus(RunningStatus(service))) << Diagnosis();
  EXPECT_FALSE(form->LoggedIn());

  DoubleClickRow(*form, 0);
  ASSERT_TRUE(WaitUntil([&] { return editor.opened.size() == 1; })) << Diagnosis();
  // The login does not survive the reconnect: this double click brings a second password dialog.
  EXPECT_EQ(watcher.CountShown("PasswdForm"), 2);
}

TEST_F(ClientWindow, EveryLineGoesToBothLogs) {
  // The form is built directly, without OpenWindow or a service, so the log gets no other lines.
  form = std::make_unique<TMainForm>();  // not connected: only this line arrives
  form->AddLogLine(QStringLiteral("Rack A: went to ALARM status"));
  // The line must reach both the window's activity view and the separate log window.
  for (const TLogView* view :
       {Control<TLogView>(*form, "ActivityLogView"), &form->LogWindow().View()}) {
    ASSERT_EQ(view->List().count(), 1);
    EXPECT_TRUE(
        view->List().item(0)->text().endsWith(QStringLiteral(": Rack A: went to ALARM status")));
  }
}

// The service sends its settings after the rule list, again after every login and after
// every change: the warning that the trap receiver is down comes once, and the status bar
// keeps saying whether changes are possible.
TEST_F(ClientWindow, TheTrapReceiverWarningComesOnceAndAdminModeStays) {
  QUdpSocket occupant;
  ASSERT_TRUE(occupant.bind(QHostAddress::Any, static_cast<quint16>(service.TrapPort())));
  StartService(false, "SmtpPass=mail-secret\n");  // a secret: resent after each login
  const auto rule = NamedRule("Door contact");
  AddRules({rule.get()}, build::kDefaultPassword);
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return form->LoggedIn() && !watcher.Messages().isEmpty(); }))
      << Diagnosis();
  // RunQueued lets the box opened from the event loop be counted before the next step.
  RunQueued();

  // The settings come once more, as after any change.
  form->Client().SendData(dcGlobal, 0, nullptr, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] { return Status().startsWith("SNMP traps receiver is NOT"); }));
  RunQueued();

  // The settings have now come at least twice, yet the warning box appears only once.
  EXPECT_EQ(watcher.Messages().filter("SNMP traps receiver is not running").size(), 1)
      << watcher.Messages().join("|").toStdString();
  EXPECT_EQ(globalSettings.pages, std::vector<int>{1}) << "the settings dialog came once";
  EXPECT_EQ(Control<QLabel>(*form, "ModePanel")->text(), QStringLiteral("Admin Mode"));
}

// The condition column takes the width the window gains; the columns as the user left them
// come back at the next start.
TEST_F(ClientWindow, ColumnsFollowTheWindowAndAreRemembered) {
  // A port nobody serves: the window stays unconnected, and only the layout is tested.
  PointAt(FreePort());
  OpenWindow();
  auto* header = Control<QTreeView>(*form, "ListBox")->header();
  form->resize(900, 600);
  RunQueued();
  const int narrow = header->sectionSize(TRuleListModel::ConditionColumn);
  form->resize(1300, 600);
  RunQueued();
  // The window grew from 900 to 1300, and all 400 pixels go to the condition column.
  EXPECT_EQ(header->sectionSize(TRuleListModel::ConditionColumn), narrow + 400);
  // The right edge of the last column lands exactly on the viewport's width.
  EXPECT_EQ(header->sectionViewportPosition(TRuleListModel::ActionColumn) +
                header->sectionSize(TRuleListModel::ActionColumn),
            header->viewport()->width())
      << "no column hangs beyond the list";

  header->resizeSection(TRuleListModel::NameColumn, 222);
  // moveSection takes visual indexes. With the columns still in model order these equal the column
  // numbers, so the state column moves to the front, which is checked below as visual index 0.
  header->moveSection(TRuleListModel::StateColumn, TRuleListModel::NumberColumn);
  // Closing stores the column layout and window size, and the second OpenWindow reads them back.
  form->close();
  OpenWindow();
  header = Control<QTreeView>(*form, "ListBox")->header();
  EXPECT_EQ(header->sectionSize(TRuleListModel::NameColumn), 222);
  EXPECT_EQ(header->visualIndex(TRuleListModel::StateColumn), 0);
  EXPECT_EQ(form->size(), QSize(1300, 600));
}

// One row of the table: whether the tray's lock is already held, whether the tray program exists,
// and what is expected from each.
struct TrayStartCase {
  const char* name;
  bool trayRunning;
  bool programExists;
  bool expectStarted;
  bool expectFailureLine;
};

class TrayStart : public ClientWindow, public ::testing::WithParamInterface<TrayStartCase> {};

TEST_P(TrayStart, FollowsTheTrayLock) {
  const TrayStartCase& test = GetParam();
  TClientSettings nowhere;
  nowhere.Port = FreePort();  // nothing listens: the window stays unconnected
  nowhere.Socket = home_.File("nothing.sock");
  // The stored client settings point at an unused port and socket, so the window starts without a
  // service.
  ASSERT_TRUE(nowhere.Store(TClientSettings::DefaultPath()));
  TSingleInstance tray(QStringLiteral("Korvane_tools_mutex"));
  if (test.trayRunning) {
    // Holding the lock makes the tray look as if it is already running, so the window should not
    // start it.
    ASSERT_TRUE(tray.Acquire());
  }
  const std::string marker = home_.File("tray-started");
  const std::string program = home_.File("Korvane_tools");
  if (test.programExists) {
    // The script only creates the marker file, so the marker's existence shows that the window ran
    // the program.
    WriteText(program, "#!/bin/sh\ntouch '" + marker + "'\n");
    // owner_all gives the owner execute permission, which the script needs to run.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  OpenWindow(program);

  const QStringList log = [&] {
    QStringList lines;
    auto* list = &Control<TLogView>(*form, "ActivityLogView")->List();
    for (int i = 0; i < list->count(); ++i) {
      lines << list->item(i)->text();
    }
    return lines;
  }();
  EXPECT_EQ(!log.filter("Starting the tray notifier failed").isEmpty(), test.expectFailureLine)
      << log.join("\n").toStdString();
  if (test.expectStarted) {
    // Polled, because the program is started outside the window and may finish later.
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }));
  }
}

// Not running with the program present starts it; a held lock starts nothing and logs nothing; a
// missing program logs the failure line.
INSTANTIATE_TEST_SUITE_P(Cases, TrayStart,
                         ::testing::Values(TrayStartCase{"NotRunning", false, true, true, false},
                                           TrayStartCase{"Running", true, false, false, false},
                                           TrayStartCase{"Missing", false, false, false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvane::testing
