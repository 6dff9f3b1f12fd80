// Renders the password utility's window and its message boxes to PNG files for review:
//   passwd_screenshots OUTPUT_FOLDER
// Run it on a real display or under Xvfb (scripts/screenshot-passwd) to see real fonts.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "mainform.h"

namespace {

// Presses the button with `typed` in the three edits; saves the box it shows as `name`.
bool SaveMessageBox(korvane::TMainForm& form, const QStringList& typed, const QDir& output,
                    const QString& name) {
  const char* edits[] = {"ActualPassEdit", "NewPassEdit", "RenewPassEdit"};
  for (int i = 0; i < 3; ++i) {
    form.findChild<QLineEdit*>(edits[i])->setText(typed[i]);
  }
  bool saved = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr && QTest::qWaitForWindowExposed(box)) {
      saved = box->grab().save(output.filePath(name));
      box->accept();
    }
  });
  timer.start(20);
  form.findChild<QPushButton*>("ChangeButton")->click();
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: passwd_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir settingsFolder;

  korvane::TMainForm form(settingsFolder.filePath("Korvane2_srv.ini").toStdString());
  form.CenterOnScreen();
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    return 1;
  }
  form.findChild<QLineEdit*>("ActualPassEdit")->setText("qopel");
  form.findChild<QLineEdit*>("NewPassEdit")->setText("new password");
  const bool ok =
      form.grab().save(output.filePath("passwd-main.png")) &&
      SaveMessageBox(form, {"qopel", "", ""}, output, "passwd-empty.png") &&
      SaveMessageBox(form, {"wrong", "next", "next"}, output, "passwd-not-updated.png") &&
      SaveMessageBox(form, {"qopel", "next", "next"}, output, "passwd-updated.png");
  // The operator's password, set with the administrator's.
  form.SetRole(korvane::TPasswordRole::Operator);
  form.findChild<QLineEdit*>("ActualPassEdit")->setText("next");
  form.findChild<QLineEdit*>("NewPassEdit")->clear();
  form.findChild<QLineEdit*>("RenewPassEdit")->clear();
  const bool operatorShown =
      ok && form.grab().save(output.filePath("passwd-operator.png")) &&
      SaveMessageBox(form, {"next", "next", "next"}, output, "passwd-same.png");
  return operatorShown ? 0 : 1;
}
