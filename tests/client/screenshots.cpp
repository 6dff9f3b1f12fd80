// Renders the configuration client's main window, with rules from a real service, and its
// small dialogs to PNG files for review:
//   client_screenshots OUTPUT_FOLDER
// Run it on a real display or under Xvfb (scripts/screenshot-client) to see real fonts.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <memory>

#include "aboutform.h"
#include "alarmackform.h"
#include "alarmdeskpanel.h"
#include "alarmfiltermodel.h"
#include "alarmlistmodel.h"
#include "alarmmute.h"
#include "alertcondition.h"
#include "authform.h"
#include "bannerform.h"
#include "buildsettings.h"
#include "clientsettings.h"
#include "controlclient.h"
#include "controlprotocol.h"
#include "devwdcondition.h"
#include "emailaction.h"
#include "logform.h"
#include "logview.h"
#include "mainform.h"
#include "muteform.h"
#include "outaction.h"
#include "passwdform.h"
#include "qtwait.h"
#include "recordtypes.h"
#include "rule.h"
#include "rulefiltermodel.h"
#include "rulelistmodel.h"
#include "sensortrap.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "valwdcondition.h"
#include "waitform.h"

namespace {

using korvane::TRule;

// Sets only the name and the condition and action types; every other field keeps the rule's
// defaults.
std::unique_ptr<TRule> Rule(const std::string& name, int32_t condition, int32_t action) {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->Name = name;
  rule->SetConditionType(condition);
  rule->SetActionType(action);
  return rule;
}

// A few rules of every colour: watchdogs on a port where nothing answers go into alarm.
std::vector<std::unique_ptr<TRule>> SampleRules(int silentPort) {
  std::vector<std::unique_ptr<TRule>> rules;
  rules.push_back(Rule("Server room too warm", korvane::ctAlert, korvane::atEmail));
  static_cast<korvane::TEmailAction&>(rules.back()->Action()).To = "ops@example.org";
  static_cast<korvane::TAlertCondition&>(rules.back()->Condition()).SensName = "Temp*";
  rules.push_back(Rule("Cold aisle sensor", korvane::ctValWD, korvane::atNone));
  rules.push_back(Rule("All sensor boxes", korvane::ctDevWD, korvane::atOut));
  auto& out = static_cast<korvane::TOutAction&>(rules.back()->Action());
  out.IP = "127.0.0.1";
  out.OutID = 151;
  rules.push_back(Rule("Box restarted", korvane::ctDevice, korvane::atNone));
  rules.push_back(Rule("After power cut", korvane::ctSystem, korvane::atShutdown));
  // The dynamic_cast keeps only conditions derived from TPollCondition; each gets the silent
  // device, period 1 and no delay, and all other rules are left unchanged.
  for (auto& rule : rules) {
    if (auto* watchdog = dynamic_cast<korvane::TPollCondition*>(&rule->Condition())) {
      watchdog->DevList.AddItem("127.0.0.1", silentPort, 0);
      watchdog->Period = 1;
      watchdog->DelayValue = 0;
    }
  }
  return rules;
}

// Shows the window and returns false without grabbing if it is never exposed; otherwise it grabs
// the rendered widget into the named PNG in output and prints "saved" or "FAILED" with the path.
bool Save(QWidget& window, const QDir& output, const QString& name) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    return false;
  }
  QTest::qWait(100);  // let the first paint settle
  const bool saved = window.grab().save(output.filePath(name));
  std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(output.filePath(name)));
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // QApplication has already removed the Qt options it recognises from argc and argv, so only the
  // output folder should remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  // Both temporary folders are deleted when main returns; the environment variables point at them
  // before the settings path is first used.
  QTemporaryDir home;
  QTemporaryDir runtime;
  ::setenv("APPDATA", qPrintable(home.path()), 1);
  ::setenv("XDG_RUNTIME_DIR", qPrintable(runtime.path()), 1);

  korvane::testing::ServiceProcess service;
  service.Start();
  // The stored settings point at this service's control port and socket, and the form reads them
  // from the same default path when it starts.
  korvane::TClientSettings target;
  target.Port = service.ControlPort();
  target.Socket = service.SocketPath();
  target.Store(korvane::TClientSettings::DefaultPath());
  {
    // The admin connection lives only in this block, so it is closed before the form is created.
    korvane::testing::TestClient admin(service.ControlPort());
    admin.Challenge();
    admin.Announce();
    admin.Login(korvane::build::kDefaultPassword);
    for (const auto& rule : SampleRules(korvane::testing::FreePort())) {
      // Each rule is written into a 51200-byte buffer, which is cut to the number of bytes written
      // and sent; the next rule is sent only after the dcRuleAdd reply arrives.
      std::vector<uint8_t> bytes(51200);
      bytes.resize(static_cast<size_t>(rule->WriteBinary(bytes.data(), 51200)));
      admin.SendData(korvane::dcRuleAdd, 0, bytes);
      admin.WaitForData(korvane::dcRuleAdd);
    }
  }

  korvane::TMainForm form;
  form.resize(900, 560);
  form.show();
  form.Start({korvane::TClientSettings::DefaultPath(), {}, QStringLiteral("Korvane_tools_mutex")});
  const auto& rules = form.Rules();
  // Waits up to 20 s for all five rules and for state colours on rows 1 and 2, the value and
  // device watchdogs in SampleRules' order.
  const bool filled = korvane::testing::WaitUntil(
      [&] {
        return rules.rowCount() == 5 &&
               rules.data(rules.index(1, 0), korvane::TRuleListModel::StateColourRole).isValid() &&
               rules.data(rules.index(2, 0), korvane::TRuleListModel::StateColourRole).isValid();
      },
      std::chrono::seconds(20));
  // Screenshots are still taken on a timeout, but the exit code below becomes 1.
  if (!filled) {
    std::fprintf(stderr, "the rules did not arrive in time\n");
  }
  auto* list = form.findChild<QTreeView*>(QStringLiteral("ListBox"));
  // Row 3 of the filtered view is made current, so the picture shows a selected row.
  list->setCurrentIndex(form.ShownRules().index(3, 0));
  bool ok = Save(form, output, "client-main.png");

  // The Alarms view: the watchdogs' alarms and two sensor alarms, one of them acknowledged,
  // and a mute of a device.
  for (const char* sensor : {"Temperature", "Humidity"}) {
    korvane::testing::SendSensorTrap(service.Folder() + "/snmp", service.TrapPort(), sensor,
                                     "alarm");
  }
  // The mute is sent only once the form reports a login, waiting up to 10 s; the results of this
  // wait and the waits below do not affect the exit code.
  korvane::testing::WaitUntil([&] { return form.LoggedIn(); }, std::chrono::seconds(10));
  korvane::TAlarmMute mute;
  mute.DevicePattern = "127.0.0.*";
  mute.Comment = "fan swap in rack A";
  // Until is in seconds since the epoch: now plus 4 × 3600 = 14400 seconds, four hours ahead.
  mute.Until = static_cast<double>(QDateTime::currentSecsSinceEpoch() + 4 * 3600);
  form.SendToService(korvane::dcAlarmMute, mute);
  const korvane::TAlarmListModel& alarms = form.AlarmDesk().Alarms();
  korvane::testing::WaitUntil([&] { return alarms.rowCount() >= 3; }, std::chrono::seconds(10));
  form.findChild<QTabWidget*>(QStringLiteral("MainTabs"))
      ->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("AlarmsPage")));
  auto* alarmList = form.findChild<QTreeView*>(QStringLiteral("AlarmList"));
  alarmList->setCurrentIndex(form.AlarmDesk().Shown().index(0, 0));
  korvane::testing::WaitUntil([&] { return !alarms.Mutes().Mutes.empty(); },
                              std::chrono::seconds(5));
  ok = Save(form, output, "client-alarms.png") && ok;
  // The acknowledge and mute dialogs are built with fixed alarm ids and rule names, so they are
  // independent of what the service holds.
  korvane::TAlarmAckForm ack(&form, {1, 2}, QStringLiteral("Acknowledge 2 alarms"));
  ok = Save(ack, output, "client-ack.png") && ok;
  korvane::TMuteForm muteForm(
      &form,
      {{1, QStringLiteral("Server room too warm")}, {2, QStringLiteral("Cold aisle sensor")}}, 1,
      QStringLiteral("127.0.0.1"));
  ok = Save(muteForm, output, "client-mute.png") && ok;
  // Switches back to the first tab, so the later pictures of the main window show the rule list
  // again.
  form.findChild<QTabWidget*>(QStringLiteral("MainTabs"))->setCurrentIndex(0);

  korvane::TBannerForm chooser(&form);
  chooser.show();
  chooser.activateWindow();
  if (QTest::qWaitForWindowActive(&chooser)) {
    QTest::keyClick(chooser.focusWidget(), Qt::Key_Tab);  // the keyboard's place shows
  }
  ok = Save(chooser, output, "client-chooser.png") && ok;
  korvane::TPasswdForm login(&form);
  login.findChild<QLineEdit*>(QStringLiteral("PasswdEdit"))->setText("secret");
  ok = Save(login, output, "client-login.png") && ok;
  korvane::TAuthForm auth(&form, "password");
  ok = Save(auth, output, "client-auth.png") && ok;
  // The wait and about forms are closed once saved, so they do not cover the later pictures.
  auto* wait = new korvane::TWaitForm(&form);
  wait->SetText(QStringLiteral("Rule list is initializing..."));
  ok = Save(*wait, output, "client-wait.png") && ok;
  wait->close();
  auto* about = new korvane::TAboutForm(&form);
  ok = Save(*about, output, "client-about.png") && ok;
  about->close();
  // Every log line is selected, so the picture shows the selection colours.
  form.LogWindow().View().List().selectAll();
  ok = Save(form.LogWindow(), output, "client-log.png") && ok;

  // The same window once the service has gone.
  service.Stop();
  // Waits until the form has seen the service go, so the last picture shows the disconnected
  // state.
  korvane::testing::WaitUntil([&] { return !form.Client().IsConnected(); });
  ok = Save(form, output, "client-disconnected.png") && ok;
  // Returns 0 only when every picture was saved and the rules arrived in time.
  return ok && filled ? 0 : 1;
}
