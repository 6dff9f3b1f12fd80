// The configuration client's main window against the real service process: a scratch home
// for the client settings file and the lock files, recorders in place of the dialogs that
// other parts of the client provide, and the helpers the window tests share.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addressviewer.h"
#include "buildsettings.h"
#include "clientsettings.h"
#include "connectionchooser.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "global.h"
#include "globalsettingseditor.h"
#include "inifile.h"
#include "logview.h"
#include "mainform.h"
#include "occurrences.h"
#include "outaction.h"
#include "passwd.h"
#include "qtwait.h"
#include "rule.h"
#include "ruleeditor.h"
#include "rulelistmodel.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {

// Stands in for the rule editor: records what it was opened with and answers as told.
class RecordingRuleEditor : public TRuleEditor {
 public:
  struct TOpened {
    std::string Name;
    int32_t Id;
    int Preset;
    std::string Pass;  // a relay action's device password
  };

  bool Edit(TRule& rule, int preset) override {
    const auto* out = dynamic_cast<const TOutAction*>(&rule.Action());
    opened.push_back({rule.Name, rule.ID, preset, out != nullptr ? out->Pass : std::string()});
    return onEdit ? onEdit(rule) : false;
  }
  void ShowTestResult(const TTestRespData& /*result*/) override {}
  void ConnectionLost() override { ++lostCount; }

  std::vector<TOpened> opened;
  std::function<bool(TRule&)> onEdit;  // edits the rule; true = OK
  int lostCount = 0;
};

// Stands in for the connection dialog: always reconnects to what it was given.
class RecordingConnection : public TConnectionChooser {
 public:
  void Load(const TTarget& current) override { loaded = current; }
  bool Choose(TTarget& chosen) override {
    ++chosenCount;
    chosen = loaded;
    return true;
  }
  TTarget loaded;
  int chosenCount = 0;
};

class RecordingGlobalSettings : public TGlobalSettingsEditor {
 public:
  bool Edit(TGlobal& copy, int page) override {
    pages.push_back(page);
    smtpPasswords.push_back(copy.SmtpPass);
    return accept;
  }
  std::vector<int> pages;
  std::vector<std::string> smtpPasswords;  // as the dialog was given them
  bool accept = false;                     // OK instead of Cancel
};

class RecordingAddresses : public TAddressViewer {
 public:
  void ShowAddresses(QWidget* /*parent*/) override { ++shown; }
  int shown = 0;
};

// Double-clicks row `row` of the rule list as a mouse does: press, release, then a second
// press as a double click, release.
inline void DoubleClickRow(TMainForm& form, int row) {
  auto* list = Control<QTreeView>(form, "ListBox");
  const QRect cell = list->visualRect(list->model()->index(row, 0));
  const QPointF at = cell.center();
  const QPointF global = list->viewport()->mapToGlobal(at);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &event);
  }
}

// A rule as the service would accept it, in the binary item encoding.
inline std::vector<uint8_t> RuleBytes(const TRule& rule) {
  std::vector<uint8_t> bytes(51200);
  const int written = rule.WriteBinary(bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return bytes;
}

// The service password of the tests that change it: not the default password.
inline constexpr char kPassword[] = "server room 4";

class ClientWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("APPDATA", home_.Path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
  }

  // Starts the service; with `changedPassword` the default password no longer logs in.
  void StartService(bool changedPassword, const std::string& extraSettings = {}) {
    service.WriteSettings(extraSettings);
    if (changedPassword) {
      TIniFile settings(service.SettingsPath());
      ASSERT_TRUE(WritePassword(settings, PasswordKey(kPassword)));
    }
    service.Start();
    TClientSettings target;
    target.Port = service.ControlPort();
    target.Socket = service.SocketPath();
    ASSERT_TRUE(target.Store(TClientSettings::DefaultPath()));
  }

  // Points the client settings file at the local socket `socket` (a scripted service).
  void PointAt(const std::string& socket) {
    TClientSettings target;
    target.Socket = socket;
    ASSERT_TRUE(target.Store(TClientSettings::DefaultPath()));
  }
  // Points the client settings file at `port` on this machine, where nothing listens: its
  // local socket names a path that is not there.
  void PointAt(int port) {
    TClientSettings target;
    target.Port = port;
    target.Socket = home_.File("nothing.sock");
    ASSERT_TRUE(target.Store(TClientSettings::DefaultPath()));
  }

  // Adds rules through a connection of its own, which logs out again when it closes: the
  // service has seen it go before this returns, so the window's login finds the place free.
  void AddRules(const std::vector<const TRule*>& rules, const std::string& password) {
    const char* const gone = "Control Server: Client disconnected";
    const size_t before = Occurrences(service.Log(), gone);
    {
      TestClient admin(service.ControlPort());
      admin.Challenge();
      admin.Announce();
      ASSERT_EQ(admin.Login(password), 0);
      for (const TRule* rule : rules) {
        admin.SendData(dcRuleAdd, 0, RuleBytes(*rule));
      }
      // Stored once the service has answered each of them.
      for (const TRule* rule : rules) {
        const auto answer = admin.WaitForData(dcRequestResult);
        ASSERT_TRUE(answer && answer->Text().empty()) << rule->Name;
      }
    }
    ASSERT_TRUE(Eventually([&] { return Occurrences(service.Log(), gone) > before; }));
  }

  // Opens the window on the service; ToolsProgram empty: no tray notifier is started.
  TMainForm& OpenWindow(std::string toolsProgram = {}) {
    form = std::make_unique<TMainForm>();
    form->SetDialogs({&editor, &globalSettings, &connection, &addresses});
    form->show();
    TMainForm::TStartOptions options{TClientSettings::DefaultPath(), std::move(toolsProgram),
                                     QStringLiteral("Korvane_tools_mutex")};
    options.ReconnectInterval = reconnectInterval;
    form->Start(options);
    return *form;
  }
  // Runs the event loop until everything queued before this call has run: the witness that
  // queued work did not do something.
  static void RunQueued() {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    WaitUntil([&] { return ran; });
  }

  QString Status() const { return Control<QLabel>(*form, "StatusPanel")->text(); }
  // The status and the activity log, for failure messages.
  std::string Diagnosis() const {
    QStringList lines{QStringLiteral("status: ") + Status(),
                      QStringLiteral("dialogs: ") + watcher.Shown().join(QLatin1Char(',')),
                      QStringLiteral("logged in: ") + (form->LoggedIn() ? "yes" : "no")};
    const auto* log = &Control<TLogView>(*form, "ActivityLogView")->List();
    for (int i = 0; i < log->count(); ++i) {
      lines << log->item(i)->text();
    }
    return lines.join(QLatin1Char('\n')).toStdString();
  }
  bool WaitForStatus(const QString& text) const {
    return WaitUntil([&] { return Status() == text; });
  }
  const TRuleListModel& Rules() const { return form->Rules(); }
  QString RuleText(int row, int role) const {
    return Rules().data(Rules().index(row, 0), role).toString();
  }

  // Answers the Login dialog with `password`.
  static bool TypePassword(QWidget& window, const QString& password) {
    if (window.objectName() != QStringLiteral("PasswdForm")) {
      return false;
    }
    Control<QLineEdit>(window, "PasswdEdit")->setText(password);
    Control<QPushButton>(window, "OKButton")->click();
    return true;
  }

  // The window's reconnect interval: long by default, so that only the tests of reconnecting
  // see it happen.
  std::chrono::milliseconds reconnectInterval = std::chrono::seconds(60);
  ScratchFolder home_;     // APPDATA: the client settings file
  ScratchFolder runtime_;  // XDG_RUNTIME_DIR: the lock files
  ServiceProcess service;
  RecordingRuleEditor editor;
  RecordingConnection connection;
  RecordingGlobalSettings globalSettings;
  RecordingAddresses addresses;
  ModalWatcher watcher;
  std::unique_ptr<TMainForm> form;
};

}  // namespace korvane::testing
