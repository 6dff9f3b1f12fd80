// Renders the rule editor with each condition panel and each action panel, and the dialogs it
// opens, to PNG files for review:
//   editor_screenshots OUTPUT_FOLDER
// Run it on a real display or under Xvfb (scripts/screenshot-editor) to see real fonts.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "addressentrychooser.h"
#include "editruleform.h"
#include "emailaction.h"
#include "emailform.h"
#include "global.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruleeditorhost.h"
#include "smsform.h"
#include "testform.h"
#include "trypanel.h"
#include "tryresult.h"

namespace {

// No service behind the pictures: nothing is sent.
class OfflineHost : public korvane::TRuleEditorHost {
 public:
  OfflineHost() { global_.RefAddr = "127.0.0.1"; }
  bool SendToService(int32_t, const korvane::TPersist&) override { return false; }
  const korvane::TGlobal& Global() const override { return global_; }
  void ShowGlobalSettings(int) override {}

 private:
  korvane::TGlobal global_;
};

// A service that takes every request, for the panels that wait for an answer.
class ListeningHost : public OfflineHost {
 public:
  bool SendToService(int32_t, const korvane::TPersist&) override { return true; }
};

// What the service answers to a try of a rule on temperatures above 30.
korvane::TTryResult SampleTry() {
  korvane::TTryResult result;
  result.Tried = 812;
  result.Fired = 3;
  result.Reasons = "790 sensor name pattern, 18 range, 1 repeat within the de-duplication window";
  const char* values[] = {"31.5", "33.0", "36.5"};
  for (int i = 0; i < 3; ++i) {
    korvane::TTryHit hit;
    hit.Time = 1734100000.0 + 600.0 * i;
    hit.Kind = 2;
    hit.DeviceName = "Rack A";
    hit.IP = "127.0.3.7";
    hit.SensorName = "Temperature";
    hit.Value = values[i];
    hit.Unit = "C";
    hit.State = "alarm";
    hit.Action = std::string("to: ops@example.org; subject: Server room at ") + values[i] +
                 " C; body: Rack A reports Temperature " + values[i] + " C.";
    result.Hits.push_back(hit);
  }
  return result;
}

bool Save(QWidget& window, const QDir& output, const QString& name) {
  if (!window.isVisible()) {
    window.show();
  }
  return QTest::qWaitForWindowExposed(&window) && window.grab().save(output.filePath(name));
}

// Each type of `combo` in turn, saved as `prefix`-N.png.
bool SaveEachType(QWidget& form, const char* combo, const QDir& output, const QString& prefix) {
  auto* types = form.findChild<QComboBox*>(combo);
  bool saved = types != nullptr;
  for (int type = 0; saved && type < types->count(); ++type) {
    types->setCurrentIndex(type);
    QApplication::processEvents();
    saved = Save(form, output, QStringLiteral("%1-%2.png").arg(prefix).arg(type + 1));
  }
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: editor_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  OfflineHost host;
  korvane::TAddressEntryChooser chooser;
  korvane::TEditRuleForm editor(host, chooser);

  korvane::TRule rule(nullptr);
  rule.Name = "Server room too hot";
  rule.SetActionType(korvane::atEmail);
  auto& mail = static_cast<korvane::TEmailAction&>(rule.Action());
  mail.To = "ops@example.org";
  mail.Subj = "Alarm at %IP%";
  mail.Body = "Sensor %SENSORNAME% reads %VALUE%.\nDevice: %DEVICE_LINE%\nSent by Korvane";
  rule.Alarm.DedupWindow = 60;
  rule.Alarm.EscalationDelay = 900;
  rule.Alarm.SetEscalationType(korvane::atEmail);
  auto& escalation = static_cast<korvane::TEmailAction&>(rule.Alarm.Escalation());
  escalation.To = "night-shift@example.org";
  escalation.Subj = "Still open: alarm %ALARM_ID%";
  escalation.Body = "Alarm %ALARM_ID% at %IP% is open for %ALARM_AGE%.";
  escalation.AlarmPopupMsg = "Alarm %ALARM_ID% open for %ALARM_AGE%";
  bool saved = false;
  // Type changes and Cancel ask before they discard values: yes, for the pictures.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box->button(QMessageBox::Yes)->click();
    }
  });
  answer.start(20);
  QTimer::singleShot(0, &editor, [&] {
    saved = Save(editor, output, QStringLiteral("editor-email-body.png"));
    saved = saved &&
            SaveEachType(editor, "ConditionComboBox", output, QStringLiteral("editor-condition"));
    editor.findChild<QComboBox*>("ConditionComboBox")->setCurrentIndex(korvane::ctAlert);
    saved =
        saved && SaveEachType(editor, "ActionComboBox", output, QStringLiteral("editor-action"));
    // The escalation action's editor opens modally from the alarm panel's button.
    QTimer::singleShot(0, &editor, [&] {
      auto* escalationEditor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      saved = saved && escalationEditor != nullptr && escalationEditor != &editor &&
              Save(*escalationEditor, output, QStringLiteral("editor-escalation.png")) &&
              SaveEachType(*escalationEditor, "ActionComboBox", output,
                           QStringLiteral("editor-escalation"));
      if (escalationEditor != nullptr && escalationEditor != &editor) {
        escalationEditor->reject();
      }
    });
    editor.findChild<QPushButton*>("EscalationActionButton")->click();
    saved = saved && Save(editor, output, QStringLiteral("editor-alarm.png"));
    editor.findChild<QPushButton*>("CancelBitBtn")->click();
  });
  editor.Edit(rule, 0);

  korvane::TSmsForm sms(&editor);
  sms.SetFields({{"+420723789456", "", ""}, "%SENSORNAME%: %VALUE% %STATE%"});
  korvane::TEmailForm email(&editor);
  email.SetFields({"ops@example.org", "", "", "Alarm at %IP%",
                   "Sensor %SENSORNAME% reads %VALUE%.\nDevices: %DEVICE_LINE%"});
  korvane::TTestForm test(host, &editor);
  saved = saved && Save(sms, output, "editor-sms.png") && Save(email, output, "editor-email.png") &&
          Save(test, output, "editor-relaytest.png");

  // The recent-traps panel with the service's answer, at the editor's width.
  ListeningHost listening;
  korvane::TTryPanel tries(listening, [](korvane::TRule&) { return true; });
  tries.resize(editor.width(), tries.sizeHint().height());
  tries.findChild<QPushButton*>("TryButton")->click();
  tries.ShowResult(SampleTry());
  saved = saved && Save(tries, output, "editor-try.png");
  return saved ? 0 : 1;
}
