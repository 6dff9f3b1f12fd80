// The tray notifier's pop-up window and everything the program does around it: the
// connection to the service (read-only until an alarm is acknowledged: then logged in as
// operator), the notification-area icon and its menu, the list of events and of the alarms
// still to be acknowledged, sounds and programs that rules ask for, and the service's start
// type. Hidden by default; shown on every new event, raised only for alarms. GUI thread only.
#pragma once

#include <QSystemTrayIcon>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clientsettings.h"
#include "starttype.h"

class QMenu;
class QTimer;

namespace Ui {
class TToolsMainForm;
}

namespace korvane {

class TAlarm;
class TControlClient;
class TDesktopNotifier;
class TEventListModel;
class TLogForm;
class TSoundPlayer;

class TToolsMainForm : public QWidget {
  Q_OBJECT

 public:
  // While the service cannot be reached, a connection is tried this often.
  static constexpr int kConnectIntervalMs = 10000;
  // Distance of the event pop-up from the screen's edges.
  static constexpr int kEdgeMargin = 12;

  // Connects at once to the service named by `connection`. `startType` switches the
  // service's start type; `clientProgram` is the configuration client to start on request.
  TToolsMainForm(const TClientSettings& connection, std::unique_ptr<TStartType> startType,
                 QString clientProgram, QWidget* parent = nullptr);
  ~TToolsMainForm() override;

  // Shows the window on top and brings it to the foreground; it hides the log window.
  void ShowPopup();
  // Shows the window for a new event in the lower right corner of the screen, where it
  // covers no dialog, and without taking the focus from the window the user works in; only
  // an alarm raises it above the other windows.
  void ShowEventPopup();
  void HidePopup();
  // Appends "date time: text" to the activity log window.
  void AddLogLine(const QString& text);
  // Alarms are also shown as desktop notifications through `notifier` (none by default).
  void SetNotifier(std::unique_ptr<TDesktopNotifier> notifier);
  // Acknowledges the unacknowledged alarm of the current row (asking for a comment, and for
  // the operator password when none is held yet).
  void AcknowledgeClick();

 signals:
  // The user chose "Exit": the program is to end.
  void ExitRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateTrayIcon();
  void AttachClient();
  void SetConnected(bool connected);

  // The control client's events; they run inside its socket events.
  void ClientData(int32_t dataCode, int32_t value, const uint8_t* body, size_t length);
  void EventReceived(int32_t ruleId, const uint8_t* body, size_t length);
  void PlaySoundRequested(const uint8_t* body, size_t length);
  void RunProgramRequested(const uint8_t* body, size_t length);

  void ShowDetails(int row);
  // `pushed`: a change as it happened, not a listed alarm.
  void AlarmReceived(const uint8_t* body, size_t length, bool pushed);
  void NotifyDesktop(const TAlarm& alarm);
  void AcknowledgeFromNotification(int32_t alarmId);
  void AlarmResultReceived(const uint8_t* body, size_t length);
  void LoginAnswered(int32_t result, int32_t state);
  // Sends the acknowledgement waiting for the login.
  void SendPendingAck();
  void ShowAlarmCount();
  void UpdateAckButton();
  void ShowWarning(const QString& text);
  void ClearBitBtnClick();
  void ShowConfigBitBtnClick();
  // Starts the configuration client, showing rule `ruleId` when it is above 0.
  void OpenConfigurationClient(int32_t ruleId);
  void AddrLabelClick();
  void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);

  void QueryStartType();
  void PopupMenuStartOnSturtupClick(bool automatic);
  void StartTypeChangeDone(TStartType::Outcome outcome, const QString& message);

  std::unique_ptr<Ui::TToolsMainForm> ui_;
  std::unique_ptr<TLogForm> logForm_;
  std::unique_ptr<TStartType> startType_;
  QString clientProgram_;
  TEventListModel* events_;    // owned by this window (Qt parent)
  TControlClient* client_;     // owned by this window (Qt parent)
  QTimer* connectTimer_;       // owned by this window (Qt parent)
  QMenu* popupMenu_;           // owned by this window (Qt parent)
  QSystemTrayIcon* trayIcon_;  // owned by this window (Qt parent)
  TSoundPlayer* sounds_;       // owned by this window (Qt parent)
  std::unique_ptr<TDesktopNotifier> notifier_;
  bool wasActive_ = false;  // the window had the focus since it was last shown
  bool exiting_ = false;
  bool connected_ = false;
  // The operator password of this desktop session, once typed: in memory only, never stored.
  std::string operatorPassword_;
  bool loggedIn_ = false;  // the current connection is logged in
  bool loggingIn_ = false;
  // Logged in as administrator: the login goes once the acknowledgement is answered.
  bool releaseLogin_ = false;
  std::optional<std::vector<uint8_t>> pendingAck_;  // a TAlarmAck waiting for the login
  int32_t ackTag_ = 0;
};

}  // namespace korvane
