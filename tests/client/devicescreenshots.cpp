// Renders the device dialogs against simulated boxes to PNG files for review:
//   device_screenshots OUTPUT_FOLDER
// Run it under Xvfb (scripts/screenshot-devices) to see real fonts.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

#include "authform.h"
#include "deviceform.h"
#include "devicesimulator.h"
#include "ethdriversform.h"
#include "wizardform.h"

namespace {

// Waits up to 15 seconds for the status bar to report the interface search done; on timeout main
// still takes its screenshots but exits with 1.
bool Finished(QWidget& form) {
  return QTest::qWaitFor(
      [&] {
        return form.findChild<QStatusBar*>("StatusBar")->currentMessage() ==
               "Search for interfaces finished";
      },
      15000);
}

// Selects the item `name` under group `group` of the first device node.
void Select(QWidget& form, int group, const QString& name) {
  QTreeWidget* tree = form.findChild<QTreeWidget*>("ModulesTree");
  QTreeWidgetItem* node = tree->topLevelItem(0);
  node->setExpanded(true);
  // When several children of the group share the name, the last match stays current; with no match
  // the selection is left as it was.
  for (int i = 0; i < node->child(group)->childCount(); ++i) {
    if (node->child(group)->child(i)->text(0) == name) {
      tree->setCurrentItem(node->child(group)->child(i));
    }
  }
}

// Returns false without grabbing if the window never gets exposed, and prints whether each file
// was saved.
bool Save(QWidget& widget, const QDir& output, const char* name) {
  if (!QTest::qWaitForWindowExposed(&widget)) {
    return false;
  }
  QTest::qWait(100);  // let the last paint through
  // The image format follows from the file name's extension, here PNG.
  const bool saved = widget.grab().save(output.filePath(QLatin1String(name)));
  std::printf("%s %s\n", name, saved ? "saved" : "NOT saved");
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // QApplication has already removed the arguments Qt recognises from argc and argv, so only the
  // output folder should remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: device_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  korvane::testing::TDeviceSimulator devices(korvane::testing::FoundSimBoxes());
  if (!devices.Started()) {
    std::fprintf(stderr, "simulator: %s\n", devices.Error().c_str());
    return 1;
  }
  // Each step is written as step() && ok so that it still runs after an earlier failure, while any
  // failure keeps ok false.
  bool ok = true;
  {
    korvane::TWizardForm chooser(nullptr, "password");
    chooser.PrepareOutputChoice("<Enter IP address>", 80, 0, "", "", 151);
    chooser.show();
    ok = Finished(chooser) && ok;
    Select(chooser, 1, "Fan");
    ok = Save(chooser, output, "devices-chooser-output-local.png") && ok;
    // The same opened chooser is saved a second time with another item of group 1 selected.
    Select(chooser, 1, "Light");
    ok = Save(chooser, output, "devices-chooser-output.png") && ok;
    // Rejecting closes the chooser so the same object can be prepared and shown again for the
    // sensor choice.
    chooser.reject();

    chooser.PrepareSensorChoice("127.0.0.2", devices.WebPort(0), "", "", 216);
    chooser.show();
    ok = Finished(chooser) && ok;
    chooser.findChild<QTreeWidget*>("ModulesTree")->expandAll();
    ok = Save(chooser, output, "devices-chooser-sensor.png") && ok;
    chooser.findChild<QTreeWidget*>("ModulesTree")
        ->setCurrentItem(chooser.findChild<QTreeWidget*>("ModulesTree")->topLevelItem(0));
    ok = Save(chooser, output, "devices-chooser-device.png") && ok;
    chooser.reject();
  }
  {
    korvane::TDeviceForm form(nullptr);
    form.AddDevice({{}, "127.0.0.2", devices.WebPort(0), false}, true);
    form.show();
    // The one entry added here merges with what the search finds into three; the next wait lets
    // the search finish before the shot.
    ok = QTest::qWaitFor([&] { return form.Devices().size() == 3; }, 10000) && ok;
    ok = QTest::qWaitFor([&] { return !form.findChild<QWidget*>("WaitPanel")->isVisible(); },
                         5000) &&
         ok;
    ok = Save(form, output, "devices-list.png") && ok;
  }
  {
    korvane::TEthDriversForm form(nullptr);
    form.show();
    ok = Save(form, output, "devices-adapters.png") && ok;
  }
  {
    korvane::TAuthForm form(nullptr, "password");
    form.show();
    ok = Save(form, output, "devices-auth.png") && ok;
  }
  return ok ? 0 : 1;
}
