// Renders the tray notifier's pop-up window with a few events from the real service, its
// activity log window and its tray menu to PNG files for review:
//   tools_screenshots OUTPUT_FOLDER
// Run it under Xvfb (scripts/screenshot-tools) to see real fonts.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controlprotocol.h"
#include "custaction.h"
#include "fakestarttype.h"
#include "recordtypes.h"
#include "rule.h"
#include "sensortrap.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "testdata.h"
#include "toolsmainform.h"
#include "trayackform.h"

namespace {

// An event as the service reports it; fields left empty stay empty in the record.
struct ShownEvent {
  // Only the rule has no default, so the designated initializers in kEvents name just the fields
  // an event uses; kind defaults to a test event.
  const char* rule;
  const char* popup = "";
  int32_t kind = korvane::ekTest;
  const char* sensor = "";
  const char* device = "";
  const char* mac = "";
  const char* ip = "";
  const char* value = "";
  const char* state = "";
};

// Asks the service to run a test of a pop-up-only rule that reports `shown`.
void SendEvent(korvane::testing::TestClient& admin, const ShownEvent& shown) {
  korvane::TTestData request(nullptr);
  request.TestRule().Name = shown.rule;
  // With no action and the pop-up enabled, the rule only shows the pop-up. The same text is set
  // for alarm and normal, so either state shows it.
  request.TestRule().SetActionType(korvane::atNone);
  request.TestRule().Action().PopupEnable = 1;
  request.TestRule().Action().AlarmPopupMsg = shown.popup;
  request.TestRule().Action().NormalPopupMsg = shown.popup;
  korvane::TRuleData& event = request.TestEvent();
  event.Kind = shown.kind;
  event.SensorName = shown.sensor;
  event.DeviceName = shown.device;
  event.MAC = shown.mac;
  event.IP = shown.ip;
  event.Value = shown.value;
  event.State = shown.state;
  // WriteBinary returns the bytes it wrote. A result of zero or less shrinks the buffer to empty,
  // and the request then goes out with an empty body.
  std::vector<uint8_t> buffer(korvane::TPersist::kRecordBufferSize);
  const int n = request.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  admin.SendData(korvane::dcTest, 0, buffer);
}

// Four events: the second gives its rule a pop-up text, the third is back to normal, and the
// fourth is a cold start with only an IP and a value.
const ShownEvent kEvents[] = {
    {.rule = "Server room too hot",
     .sensor = "Temperature rack 3",
     .device = "Tessaro server room",
     .mac = "00:0a:59:00:00:01",
     .ip = "127.0.0.2",
     .value = "31.5 °C",
     .state = "alarm"},
    {.rule = "Door",
     .popup = "Server room door opened",
     .sensor = "Door contact",
     .device = "Oberin entrance",
     .ip = "127.0.0.3",
     .value = "open",
     .state = "alarm"},
    {.rule = "Humidity back to normal",
     .sensor = "Humidity",
     .device = "Tessaro server room",
     .mac = "00:0a:59:00:00:01",
     .ip = "127.0.0.2",
     .value = "45 %RH",
     .state = "normal"},
    {.rule = "Power up",
     .kind = korvane::ekColdStart,
     .ip = "127.0.0.4",
     .value = "start",
     .state = "alarm"},
};

}  // namespace

int main(int argc, char* argv[]) {
  // The application is built before argc is checked, because QApplication takes out the Qt options
  // it knows and lowers argc.
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tools_screenshots OUTPUT_FOLDER\n");
    // Exit code 2 means wrong usage; 1 means a failed step or a failed save.
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));

  korvane::testing::ServiceProcess service;
  // A rule that opens an alarm for every sensor in alarm, with a pop-up.
  std::ofstream(service.RulesPath())
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>1</ID>"
         "<ConditionType>0</ConditionType><ActionType>0</ActionType><Name>Rack too warm</Name>"
         "<Condition><SensName>*</SensName></Condition><Action><PopupEnable>1</PopupEnable>"
         "</Action></Rule></Rules>";
  service.Start();
  korvane::testing::TestClient admin(service.ControlPort());
  // The admin connection is needed to send the test requests; without a login the program ends
  // before any window is made.
  if (admin.Login("qopel") != korvane::lrLoggedIn) {
    return 1;
  }
  korvane::TClientSettings settings;
  settings.Port = service.ControlPort();
  settings.Socket = service.SocketPath();
  // The fake start type answers from memory, so systemctl is never run.
  korvane::TToolsMainForm form(
      settings, std::make_unique<korvane::testing::FakeStartType>(korvane::TStartType::kAutomatic),
      QStringLiteral("/nonexistent/Korvane_client"));
  auto* list = form.findChild<QListView*>(QStringLiteral("TrapListBox"));

  for (const ShownEvent& event : kEvents) {
    SendEvent(admin, event);
  }
  // Waits up to 10 s for one row per event, four in all.
  if (!QTest::qWaitFor(
          [&] { return list->model()->rowCount() == static_cast<int>(std::size(kEvents)); },
          10000)) {
    std::fprintf(stderr, "the events did not arrive\n");
    return 1;
  }
  // The first event selected, so that the details show its red alarm status.
  list->setCurrentIndex(list->model()->index(0, 0));
  // Each event brings the window up from the event loop.
  if (!QTest::qWaitFor([&] { return form.isVisible(); }, 10000) ||
      !QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "the pop-up window did not show\n");
    return 1;
  }
  // The pause lets the event loop lay out and paint before the grab.
  QTest::qWait(200);
  // From here on ok is combined with each result, so one failed save does not stop the later shots
  // but still ends with 1.
  bool ok = form.grab().save(output.filePath("tools-popup.png"));

  // Two alarms from traps, one of them cleared since: they stay until acknowledged.
  const std::string snmp = service.Folder() + "/snmp";
  korvane::testing::SendSensorTrap(snmp, service.TrapPort(), "Temperature", "alarm");
  korvane::testing::SendSensorTrap(snmp, service.TrapPort(), "Humidity", "alarm");
  // The two trap alarms make the row count 4 + 2 = 6.
  bool alarmed = QTest::qWaitFor([&] { return list->model()->rowCount() == 6; }, 10000);
  korvane::testing::SendSensorTrap(snmp, service.TrapPort(), "Humidity", "normal");
  // The Humidity alarm is the sixth row, index 5, and its clearing event shares that row, so the
  // row then reads "cleared".
  alarmed = alarmed && QTest::qWaitFor(
                           [&] {
                             return list->model()->index(5, 0).data().toString().contains(
                                 QLatin1String("cleared"));
                           },
                           10000);
  // A missing alarm marks failure but does not end the run, so the remaining shots are still
  // taken.
  if (!alarmed) {
    std::fprintf(stderr, "the alarms did not arrive\n");
    ok = false;
  }
  // Index 4 is the Temperature alarm's row, which shows its details in the shot.
  list->setCurrentIndex(list->model()->index(4, 0));
  QTest::qWait(200);
  ok = form.grab().save(output.filePath("tools-alarms.png")) && ok;
  auto* trayIcon = form.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
  ok = trayIcon->icon().pixmap(64, 64).save(output.filePath("tools-icon.png")) && ok;
  std::printf("tip: %s\n", qPrintable(trayIcon->toolTip()));
  {
    // The dialog lives only in this block, so it is gone before the menu is shot.
    korvane::TTrayAckForm ack(&form,
                              QStringLiteral("Acknowledge alarm 1: Rack too warm, "
                                             "Temperature on Rack A"),
                              true);
    ack.show();
    if (QTest::qWaitForWindowExposed(&ack)) {
      QTest::qWait(100);
      ok = ack.grab().save(output.filePath("tools-ack.png")) && ok;
    }
  }

  auto* menu = form.findChild<QMenu*>(QStringLiteral("PopupMenu"));
  menu->popup(QPoint(400, 300));
  // A menu that never shows is skipped without marking failure; the same holds for the dialog and
  // the log window.
  if (QTest::qWaitForWindowExposed(menu)) {
    ok = menu->grab().save(output.filePath("tools-menu.png")) && ok;
  }
  menu->hide();

  form.findChild<QPushButton*>(QStringLiteral("LogBitBtn"))->click();
  // The log window is looked up by object name among the top-level widgets.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("TLogForm") && QTest::qWaitForWindowExposed(window)) {
      QTest::qWait(200);
      ok = window->grab().save(output.filePath("tools-log.png")) && ok;
    }
  }
  // The service stops: the logo turns grey.
  service.Stop();
  form.findChild<QAction*>(QStringLiteral("ShowPopupMenu"))->trigger();
  auto* tray = form.findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
  // Both waits must succeed: the tooltip ends in "DISCONNECTED" and the form is visible again
  // after the action is triggered.
  if (QTest::qWaitFor([&] { return tray->toolTip().endsWith(QLatin1String("DISCONNECTED")); },
                      10000) &&
      QTest::qWaitFor([&] { return form.isVisible(); }, 10000)) {
    QTest::qWait(200);
    ok = form.grab().save(output.filePath("tools-popup-disconnected.png")) && ok;
  } else {
    ok = false;
  }
  return ok ? 0 : 1;
}
