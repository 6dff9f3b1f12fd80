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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controlprotocol.h"
#include "custaction.h"
#include "fakestarttype.h"
#include "recordtypes.h"
#include "rule.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "testdata.h"
#include "toolsmainform.h"

namespace {

using korvane::TRuleData;

void SendEvent(korvane::testing::TestClient& admin, const std::string& rule,
               const std::string& popup, const std::function<void(TRuleData&)>& fill) {
  korvane::TTestData request(nullptr);
  request.TestRule().Name = rule;
  request.TestRule().SetActionType(korvane::atNone);
  request.TestRule().Action().PopupEnable = 1;
  request.TestRule().Action().AlarmPopupMsg = popup;
  request.TestRule().Action().NormalPopupMsg = popup;
  fill(request.TestEvent());
  std::vector<uint8_t> buffer(korvane::TPersist::kRecordBufferSize);
  const int n = request.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  admin.SendData(korvane::dcTest, 0, buffer);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tools_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));

  korvane::testing::ServiceProcess service;
  service.Start();
  korvane::testing::TestClient admin(service.ControlPort());
  if (admin.Login("qopel") != korvane::lrLoggedIn) {
    return 1;
  }
  korvane::TClientSettings settings;
  settings.Port = service.ControlPort();
  korvane::TToolsMainForm form(
      settings, std::make_unique<korvane::testing::FakeStartType>(korvane::TStartType::kAutomatic),
      QStringLiteral("/nonexistent/Korvane_client"));
  auto* list = form.findChild<QListView*>(QStringLiteral("TrapListBox"));

  SendEvent(admin, "Server room too hot", "", [](TRuleData& e) {
    e.SensorName = "Temperature rack 3";
    e.DeviceName = "Tessaro server room";
    e.MAC = "00:0a:59:00:00:01";
    e.IP = "127.0.0.2";
    e.Value = "31.5 °C";
    e.State = "alarm";
  });
  SendEvent(admin, "Door", "Server room door opened", [](TRuleData& e) {
    e.SensorName = "Door contact";
    e.DeviceName = "Oberin entrance";
    e.IP = "127.0.0.3";
    e.Value = "open";
    e.State = "alarm";
  });
  SendEvent(admin, "Humidity back to normal", "", [](TRuleData& e) {
    e.SensorName = "Humidity";
    e.DeviceName = "Tessaro server room";
    e.MAC = "00:0a:59:00:00:01";
    e.IP = "127.0.0.2";
    e.Value = "45 %RH";
    e.State = "normal";
  });
  SendEvent(admin, "Power up", "", [](TRuleData& e) {
    e.Kind = korvane::ekColdStart;
    e.IP = "127.0.0.4";
    e.Value = "start";
    e.State = "alarm";
  });
  if (!QTest::qWaitFor([&] { return list->model()->rowCount() == 4; }, 10000)) {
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
  QTest::qWait(200);
  bool ok = form.grab().save(output.filePath("tools-popup.png"));

  auto* menu = form.findChild<QMenu*>(QStringLiteral("PopupMenu"));
  menu->popup(QPoint(400, 300));
  if (QTest::qWaitForWindowExposed(menu)) {
    ok = menu->grab().save(output.filePath("tools-menu.png")) && ok;
  }
  menu->hide();

  form.findChild<QPushButton*>(QStringLiteral("LogBitBtn"))->click();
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
