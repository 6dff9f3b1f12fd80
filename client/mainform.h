// The configuration client's main window. It owns the connection to the service and the
// client's copies of the rule list and the global settings, shows the rules with their live
// states and the service's log, and opens the editors. It changes nothing itself: every
// change is a request to the service, and the list follows the service's announcements.
// Reading is open to everybody; changing needs a login with the service password.
//
// A lost connection is tried again by itself; meanwhile the list shows its last known state,
// marked as such, and nothing is sent. Socket events never open a dialog: whatever must ask
// the user is queued and runs from the event loop. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "global.h"
#include "reconnector.h"
#include "ruleeditorhost.h"

class QAction;
class QLabel;
class QMenu;

namespace Ui {
class TMainForm;
}

namespace korvane {

class TAddressViewer;
class TAlarmDeskPanel;

class TConnectionChooser;
class TControlClient;
class TGlobalSettingsEditor;
class TLogForm;
class TRule;
class TRuleEditor;
class TRuleFilterModel;
class TRuleListModel;
class TRuleListPanel;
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
    // How long after a lost connection (or a failed attempt) the window connects again.
    std::chrono::milliseconds ReconnectInterval = TReconnector::kDefaultInterval;
    // The wait dialog closes by itself after this long.
    std::chrono::milliseconds WaitTimeout = std::chrono::seconds(60);
  };

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Before Start; the window opens no dialog that is not set.
  void SetDialogs(const TDialogs& dialogs);
  // Reads the client settings and the window's arrangement, connects to the service and
  // starts the tray notifier.
  void Start(const TStartOptions& options);

  // True when logged in. Otherwise asks for the password, sends the login and returns
  // false; `repeat` (may be empty) runs once the service has accepted the password and sent
  // the records it sends only to the logged-in client (passwords, keys).
  bool EnsureLogin(std::function<void()> repeat);
  // Appends a line (UTF-8) to both activity logs, stamped with the local date and time.
  void AddLogLine(const QString& text);

  // The wait dialog: opens it modally with `text` (returning when it is closed), or only
  // changes its text when it is open already.
  void ShowWait(const QString& text);
  // Closes the wait dialog if it is open.
  void CloseWait();

  // Shows the rule numbered `id` in the list (clearing a filter that hides it) and selects
  // it; false when there is no such rule.
  bool ShowRule(int32_t id);
  // Brings the window to the front showing rule `id`, now or once the service has sent it.
  void ShowRuleWhenListed(int32_t id);

  // TRuleEditorHost
  bool SendToService(int32_t dataCode, const TPersist& record) override;
  const TGlobal& Global() const override { return global_; }
  void ShowGlobalSettings(int page) override;

  bool LoggedIn() const { return loggedIn_; }
  TControlClient& Client() const { return *client_; }
  const TRuleListModel& Rules() const { return *rules_; }
  TRuleFilterModel& ShownRules() const { return *shown_; }
  TLogForm& LogWindow() const { return *logForm_; }
  TAlarmDeskPanel& AlarmDesk() const { return *alarmDesk_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Client events
  void ServiceIdentified();
  void ServiceLost();
  void ServiceUnreachable();
  void LoginResult(int result, int state);
  void DataReceived(int dataCode, int value, const QByteArray& body);
  void SettingsReceived(const uint8_t* body, int length);
  void ShowPingState(int state);
  void ShowStatus(const QString& text);
  void ShowMode();

  // Queued from client events, run from the event loop
  void ShowLoginFailure(int result);
  void CheckSnmpReceiver();
  void ShowChooser();
  void SyncStarted();
  void SyncComplete();
  void Post(std::function<void()> work);

  // The connection
  void ConnectToService();
  void Reconnecting();
  // Says that nothing can be sent while the connection is down; false after saying it.
  bool RequireConnection();

  // Menus, buttons and the list
  void LoginMainMenuClick();
  void LogoutMainMenuClick();
  void GlobalSettingsMainMenuClick();
  void RemoteMainMenuClick();
  void NewClick();
  void NewRule(int preset);
  void EditClick();
  void DuplicateClick();
  void RemoveClick();
  void SetEnabledClick(bool enabled);
  void CopyClick();
  void PasteClick();
  void FindClick();
  void LogBitBtnClick();
  void AboutMainMenuClick();
  void ShowAddressMainMenuClick();
  void ListContextMenu(const QPoint& at);
  void UpdateMenus();
  void ShowRuleOfLogLine(const QString& line);
  // The rules selected in the list, in the list's order as shown.
  std::vector<const TRule*> SelectedRules() const;
  const TRule* CurrentRule() const;

  // Sends a rule the editor or a paste produced; tells the user (and keeps the rule on the
  // clipboard) when it could not go.
  void SendRule(int32_t dataCode, int32_t id, const TRule& rule);
  bool SendRecord(int32_t dataCode, int32_t value, const TPersist& record);
  void SetUpRuleList();
  void SetUpAlarmDesk();
  // The alarm desk's requests: each needs an operator or administrator login.
  bool EnsureAlarmLogin(std::function<void()> repeat);
  void AcknowledgeAlarmsClick();
  void AcknowledgeAlarms(const std::vector<int32_t>& ids, const QString& about);
  void ClearAlarmsClick();
  void ClearAlarms(const std::vector<int32_t>& ids);
  void MuteClick();
  void Mute(int32_t ruleId, const QString& device);
  void UnmuteClick();
  void Unmute(const std::vector<int32_t>& ids);
  void OpenRuleOfAlarm(int32_t ruleId);
  void SendAlarmRequest(int32_t dataCode, const TPersist& record);
  void AlarmResultReceived(int32_t tag, const QByteArray& body);
  void ShowAlarmCounts();
  void UpdateAlarmMenus();
  void SetUpActions();
  void StartTools(const TStartOptions& options);
  void ShowLogo(bool connected);

  std::unique_ptr<Ui::TMainForm> ui_;
  std::unique_ptr<TRuleListPanel> panel_;  // goes before the list it works on
  std::unique_ptr<TAlarmDeskPanel> alarmDesk_;
  TRuleListModel* rules_ = nullptr;      // owned by this window
  TRuleFilterModel* shown_ = nullptr;    // owned by this window
  TControlClient* client_ = nullptr;     // owned by this window
  TReconnector* reconnector_ = nullptr;  // owned by this window
  TLogForm* logForm_ = nullptr;          // owned by this window, a window of its own
  QMenu* listMenu_ = nullptr;            // owned by this window
  QLabel* statusPanel_ = nullptr;        // owned by the status bar
  QLabel* modePanel_ = nullptr;          // owned by the status bar: "Read Only", "Admin Mode"
  QLabel* alarmCountPanel_ = nullptr;    // owned by the status bar: "3 open, 1 unacknowledged"
  QPointer<TWaitForm> waitForm_;         // while the wait dialog is open

  TDialogs dialogs_;
  TGlobal global_;
  std::string settingsPath_;
  std::string deskPath_;
  std::chrono::milliseconds waitTimeout_ = std::chrono::seconds(60);

  // What asked for the login, repeated once the login is complete. Only a login the user
  // asked for repeats it, never the automatic one.
  std::function<void()> pendingAction_;
  bool alarmActionPending_ = false;  // pendingAction_ is an alarm request: an operator may do it
  bool identified_ = false;          // the service identified itself on the current connection
  bool syncing_ = false;             // the rule list of the current connection is being received
  bool loggedIn_ = false;  // logged in, and the records only the logged-in client gets are in
  // The service accepted the login; the records it sends after its answer are on their way,
  // and the settings asked for behind them mark their end.
  bool awaitingSecrets_ = false;
  bool operator_ = false;          // logged in with the operator's password: reads only
  bool autoLogin_ = false;         // the login with the default password is under way
  bool loginWanted_ = false;       // the user asked for something that needs it meanwhile
  bool noAutoLogin_ = false;       // the user logged out: this connection stays read-only
  bool settingsReceived_ = false;  // a dcGlobal was handled
  // The chooser is queued or open. Settings that arrive meanwhile are checked once it
  // closes; settings that arrive after it closed are checked at once.
  bool chooserActive_ = false;
  bool snmpCheckPending_ = false;  // check the trap receiver once the chooser is closed
  // The trap receiver's state the user was last warned about on this connection; the
  // warning comes again only when the state changes.
  int32_t snmpWarnedState_ = 1;
  int choiceAfterLogin_ = 0;  // the chooser's choice, made before the automatic login ended
  int32_t ruleToShow_ = 0;    // asked for before the service sent it
  int32_t alarmTag_ = 0;      // the tag of the last alarm request sent
};

}  // namespace korvane
