// The configuration client's main window. It owns the connection to the service and the
// client's copies of the rule list and the global settings, shows the rules with their live
// states and the service's log, and opens the editors. It changes nothing itself: every
// change is a request to the service, and the list follows the service's announcements.
// Reading is open to everybody; changing needs a login with the service password.
//
// Socket events never open a dialog: whatever must ask the user is queued and runs from the
// event loop. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "global.h"
#include "ruleeditorhost.h"

class QAction;
class QHeaderView;
class QLabel;
class QMenu;

namespace Ui {
class TMainForm;
}

namespace korvane {

class TAddressViewer;
class TConnectionChooser;
class TControlClient;
class TGlobalSettingsEditor;
class TLogForm;
class TRuleEditor;
class TRuleListModel;
class TWaitForm;

class TMainForm : public QMainWindow, public TRuleEditorHost {
  Q_OBJECT

 public:
  // The dialogs the window opens; each must outlive the window.
  struct TDialogs {
    TRuleEditor* RuleEditor = nullptr;
    TGlobalSettingsEditor* GlobalSettings = nullptr;
    TConnectionChooser* Connection = nullptr;
    TAddressViewer* Addresses = nullptr;
  };

  struct TStartOptions {
    std::string SettingsPath;  // the client settings file
    // The tray notifier, started unless its lock is held; empty: never started.
    std::string ToolsProgram;
    QString ToolsLockName = QStringLiteral("Korvane_tools_mutex");
  };

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Before Start; the window opens no dialog that is not set.
  void SetDialogs(const TDialogs& dialogs);
  // Reads the client settings, connects to the service and starts the tray notifier.
  void Start(const TStartOptions& options);

  // True when logged in. Otherwise asks for the password, sends the login and returns
  // false; `repeat` (may be empty) runs once the service accepts the password.
  bool EnsureLogin(std::function<void()> repeat);
  // Appends a line (UTF-8) to both activity logs, stamped with the local date and time.
  void AddLogLine(const QString& text);

  // The wait dialog: opens it modally with `text` (returning when it is closed), or only
  // changes its text when it is open already.
  void ShowWait(const QString& text);
  // Closes the wait dialog if it is open.
  void CloseWait();

  // TRuleEditorHost
  bool SendToService(int32_t dataCode, const TPersist& record) override;
  const TGlobal& Global() const override { return global_; }
  void ShowGlobalSettings(int page) override;

  bool LoggedIn() const { return loggedIn_; }
  TControlClient& Client() const { return *client_; }
  const TRuleListModel& Rules() const { return *rules_; }
  TLogForm& LogWindow() const { return *logForm_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Client events
  void ServiceIdentified();
  void ServiceLost();
  void ServiceUnreachable();
  void LoginResult(int result, int state);
  void DataReceived(int dataCode, int value, const QByteArray& body);
  void ShowPingState(int state);
  void ShowStatus(const QString& text);

  // Queued from client events, run from the event loop
  void ShowLoginFailure(int result);
  void CheckSnmpReceiver();
  void ShowChooser();
  void SyncStarted();
  void SyncComplete();
  void Post(std::function<void()> work);

  // Menus, buttons and the list
  void LoginMainMenuClick();
  void GlobalSettingsMainMenuClick();
  void RemoteMainMenuClick();
  void NewClick();
  void NewRule(int preset);
  void EditClick();
  void RemoveClick();
  void LogBitBtnClick();
  void AboutMainMenuClick();
  void ShowAddressMainMenuClick();
  void ListContextMenu(const QPoint& at);
  void UpdateMenus();
  int SelectedRow() const;

  bool SendRecord(int32_t dataCode, int32_t value, const TPersist& record);
  void SetUpRuleList();
  void SetUpActions();
  void StartTools(const TStartOptions& options);

  std::unique_ptr<Ui::TMainForm> ui_;
  QHeaderView* header_ = nullptr;     // owned by the rule list panel
  TRuleListModel* rules_ = nullptr;   // owned by this window
  TControlClient* client_ = nullptr;  // owned by this window
  TLogForm* logForm_ = nullptr;       // owned by this window, a window of its own
  QMenu* listMenu_ = nullptr;         // owned by this window
  QLabel* statusPanel_ = nullptr;     // owned by the status bar
  QPointer<TWaitForm> waitForm_;      // while the wait dialog is open

  TDialogs dialogs_;
  TGlobal global_;
  std::string settingsPath_;
  std::function<void()> pendingAction_;  // what asked for the login, repeated after it
  bool identified_ = false;              // the service identified itself on the current connection
  bool loggedIn_ = false;
  bool autoLogin_ = false;         // the login with the default password is under way
  bool settingsReceived_ = false;  // a dcGlobal was handled
  // The chooser is queued or open. Settings that arrive meanwhile are checked once it
  // closes; settings that arrive after it closed are checked at once.
  bool chooserActive_ = false;
  bool snmpCheckPending_ = false;  // check the trap receiver once the chooser is closed
  int choiceAfterLogin_ = 0;       // the chooser's choice, made before the automatic login ended
};

}  // namespace korvane
