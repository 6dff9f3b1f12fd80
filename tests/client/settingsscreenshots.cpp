// Renders the global settings dialog (every page, the local modem page also with its
// details), the testing SMS prompt, busy box and result, and the connection dialog to PNG
// files for review:
//   settings_screenshots OUTPUT_FOLDER
// Run it on a real display or under Xvfb (scripts/screenshot-settings) to see real fonts.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHostAddress>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "global.h"
#include "globalform.h"
#include "settingsform.h"

namespace {

// The window is grabbed only once it is exposed, since a grab taken before that may be blank; the
// file is named settings-<name>.png.
bool Save(QWidget* window, const QDir& output, const QString& name) {
  return QTest::qWaitForWindowExposed(window) &&
         window->grab().save(output.filePath(QStringLiteral("settings-%1.png").arg(name)));
}

// Every page of the dialog, grabbed while it runs modally.
bool SavePages(korvane::TGlobalForm& form, const QDir& output) {
  // Indexed by tab position, so the order must follow the pages of PageControl.
  static const char* names[] = {"general", "snmp", "remote-sms", "local-sms", "smtp", "outputs"};
  bool saved = true;
  // The grabs run from a timer because form.Edit below runs the dialog modally and returns only
  // after reject.
  QTimer::singleShot(100, &form, [&] {
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    for (int page = 0; page < pages->count(); ++page) {
      pages->setCurrentIndex(page);
      // Save comes first in the && so every page is still grabbed after an earlier one failed.
      saved = Save(&form, output, QString::fromLatin1(names[page])) && saved;
    }
    pages->setCurrentIndex(korvane::TGlobalForm::pgLocalSms);
    form.findChild<QCheckBox*>(QStringLiteral("DetailsCheckBox"))->click();
    // A short wait lets the layout resize before the grab.
    QTest::qWait(50);  // the fixed-size dialog grows with the details
    saved = Save(&form, output, QStringLiteral("local-sms-details")) && saved;
    // Ends the modal loop, so that Edit returns and SavePages can report.
    form.reject();
  });
  // Sample values so that the grabbed pages show filled-in fields instead of empty ones.
  korvane::TGlobal global;
  global.TsrSmsIP = "127.0.0.1";
  global.SmtpServer = "127.0.0.1";
  global.SmtpAuth = 1;
  global.SmtpUser = "alarm";
  global.SmtpPass = "secret";
  global.SmtpFrom = "korvane@example.org";
  global.MqttUrl = "mqtts://127.0.0.1:8883";
  global.MqttUser = "korvane";
  global.MqttPassword = "secret";
  global.WebhookUrls = "https://127.0.0.1/hooks/korvane";
  global.MetricsAddress = "127.0.0.1:9464";
  global.TrapVersions = "v2c,v3";
  global.TrapCommunity = "sekret";
  global.TrapUsers = "rack1 0x80007ed903000a59000001 SHA-256 authpass1 AES privpass1";
  form.Edit(global, korvane::TGlobalForm::pgGeneral);
  return saved;
}

// The prompt, the busy box and the result of a testing SMS to a device that never answers.
bool SaveTestingSms(korvane::TGlobalForm& form, const QDir& output) {
  // A listener that never answers, so the testing SMS stays busy long enough for its busy box to
  // be grabbed before a result appears.
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost);
  form.findChild<QLineEdit*>(QStringLiteral("TsrSmsIPEdit"))->setText(QStringLiteral("127.0.0.1"));
  form.findChild<QLineEdit*>(QStringLiteral("TsrSmsPortEdit"))
      ->setText(QString::number(silent.serverPort()));
  int saved = 0;
  QTimer timer;
  // Every 50 ms the timer looks at the active modal window and acts on whichever of the three is
  // showing.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible()) {
      return;
    }
    if (auto* input = qobject_cast<QInputDialog*>(window); input != nullptr) {
      input->setTextValue(QStringLiteral("+420777456789"));
      saved += Save(input, output, QStringLiteral("sms-prompt")) ? 1 : 0;
      input->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr) {
      saved += Save(box, output, QStringLiteral("sms-result")) ? 1 : 0;
      box->accept();
    } else if (window->objectName() == QLatin1String("TestSmsBusyBox") && saved == 1) {
      saved += Save(window, output, QStringLiteral("sms-busy")) ? 1 : 0;
    }
  });
  timer.start(50);
  form.show();
  // The click returns only after the prompt, the busy box and the result box have all closed, each
  // run in a nested modal loop.
  form.findChild<QPushButton*>(QStringLiteral("TestButton"))->click();
  form.hide();
  return saved == 3;
}

bool SaveConnectionDialog(const QDir& output) {
  korvane::TSettingsForm form(nullptr, "/nonexistent/Korvane_client.ini");
  form.Load({QStringLiteral("127.0.0.1"), 1233});
  form.show();
  return Save(&form, output, QStringLiteral("connection"));
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  // One form serves both steps, first run modally for the pages and then shown for the testing
  // SMS.
  korvane::TGlobalForm form(nullptr, korvane::TGlobalForm::DefaultSmsGatewayShortcut(),
                            std::chrono::seconds(2));
  const bool pages = SavePages(form, output);
  const bool sms = SaveTestingSms(form, output);
  const bool connection = SaveConnectionDialog(output);
  // Exit code 1 means at least one grab failed, and the message says which; wrong usage gives 2.
  if (!pages || !sms || !connection) {
    std::fprintf(stderr, "settings_screenshots: pages %d, testing SMS %d, connection %d\n", pages,
                 sms, connection);
    return 1;
  }
  return 0;
}
