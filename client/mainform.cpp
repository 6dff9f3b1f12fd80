/*
 * Runs the main window: it connects the control client to the service, turns the client's events
 * into the rule list, the alarm desk, the status panels and the log, and sends the user's rule,
 * settings and alarm requests back as binary records. Connection state lives in identified_, login
 * state in loggedIn_, operator_, autoLogin_ and awaitingSecrets_. An admin login counts only once
 * the settings asked for after the service's answer arrive; an action that needed the login waits
 * in pendingAction_ until then. After each rule-list sync the window asks for the settings, may
 * show the chooser and tries the automatic login. SetDialogs and then Start must run before the
 * window is used.
 */
#include "mainform.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QTime>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "aboutform.h"
#include "addressviewer.h"
#include "alarmack.h"
#include "alarmackform.h"
#include "alarmdeskpanel.h"
#include "alarmids.h"
#include "alarmlistmodel.h"
#include "alarmresult.h"
#include "bannerform.h"
#include "buildsettings.h"
#include "clientsettings.h"
#include "connectionchooser.h"
#include "controlclient.h"
#include "controlprotocol.h"
#include "desksettings.h"
#include "globalsettingsedit.h"
#include "globalsettingseditor.h"
#include "logform.h"
#include "logview.h"
#include "muteform.h"
#include "passwdform.h"
#include "rule.h"
#include "ruleclipboard.h"
#include "ruleeditor.h"
#include "rulefiltermodel.h"
#include "rulelistmodel.h"
#include "rulelistpanel.h"
#include "runprogram.h"
#include "sharpimage.h"
#include "singleinstance.h"
#include "testrespdata.h"
#include "tryresult.h"
#include "ui_mainform.h"
#include "valuedata.h"
#include "waitform.h"

namespace korvane {
namespace {

// Background colours of the central area and of the panel shown while the list is stale.
constexpr QRgb kWindowColour = 0xA9D9F5;
constexpr QRgb kStaleColour = 0xFFF4CE;
const QString kTitle = QStringLiteral("Korvane");
// Logical size of the logo; ShowLogo scales it by the device pixel ratio.
constexpr QSize kLogoSize(96, 96);

// Ports appear as plain decimal numbers in the status and log texts.
QString PortText(int32_t port) {
  return QString::number(port);
}

// Only valid TCP ports pass: 0, negative values and anything above 65535, such as 70000, are
// refused before any connection is tried.
bool IsPort(int port) {
  return port >= 1 && port <= 65535;
}

}  // namespace

// Builds the widgets, the status panels and the log window, then wires the control client and the
// reconnector; the first connection attempt is made in Start, not here.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), ui_(new Ui::TMainForm) {
  ui_->setupUi(this);
  setWindowTitle(QStringLiteral("Korvane %1.%2.%3")
                     .arg(build::kVersionMajor)
                     .arg(build::kVersionMinor)
                     .arg(build::kVersionBuild));
  setWindowIcon(QIcon(QStringLiteral(":/APP_ICON")));
  QPalette colours = ui_->CentralWidget->palette();
  colours.setColor(QPalette::Window, QColor::fromRgb(kWindowColour));
  ui_->CentralWidget->setPalette(colours);
  ui_->CentralWidget->setAutoFillBackground(true);
  QPalette stale = ui_->StalePanel->palette();
  stale.setColor(QPalette::Window, QColor::fromRgb(kStaleColour));
  ui_->StalePanel->setPalette(stale);
  // Stays hidden until a connection that had been identified is lost.
  ui_->StalePanel->hide();
  ShowLogo(false);

  // statusPanel_ takes the stretch on the left for changing messages; the alarm count and mode
  // panels are permanent widgets on the right, added in that order.
  statusPanel_ = new QLabel(QStringLiteral("Read Only"), ui_->StatusBar);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  ui_->StatusBar->addWidget(statusPanel_, 1);
  modePanel_ = new QLabel(QStringLiteral("Read Only"), ui_->StatusBar);
  modePanel_->setObjectName(QStringLiteral("ModePanel"));
  alarmCountPanel_ = new QLabel(ui_->StatusBar);
  alarmCountPanel_->setObjectName(QStringLiteral("AlarmCountPanel"));
  ui_->StatusBar->addPermanentWidget(alarmCountPanel_);
  ui_->StatusBar->addPermanentWidget(modePanel_);

  // Parented for lifetime only; when its close button hides it, the Log menu item's check is
  // cleared.
  logForm_ = new TLogForm(this);
  connect(logForm_, &TLogForm::Hidden, this, [this] { ui_->LogMainMenu->setChecked(false); });

  SetUpRuleList();
  SetUpAlarmDesk();
  SetUpActions();
  ShowSharp(*ui_->BaloonPanel, QStringLiteral(":/BALLOON"));
  ui_->BaloonPanel->hide();
  ui_->MainSplitter->setStretchFactor(0, 3);  // the rule list first
  ui_->MainSplitter->setStretchFactor(1, 1);

  // Every service event reaches the window through these signals; the reconnector retries on this
  // same client.
  client_ = new TControlClient(this);
  connect(client_, &TControlClient::LogArrived, this, &TMainForm::AddLogLine);
  connect(client_, &TControlClient::Identified, this, &TMainForm::ServiceIdentified);
  connect(client_, &TControlClient::ConnectionClosed, this, &TMainForm::ServiceLost);
  connect(client_, &TControlClient::ConnectionFailed, this, &TMainForm::ServiceUnreachable);
  connect(client_, &TControlClient::AuthResultArrived, this, &TMainForm::LoginResult);
  connect(client_, &TControlClient::DataArrived, this, &TMainForm::DataReceived);
  reconnector_ = new TReconnector(*client_, this);
  connect(reconnector_, &TReconnector::Retrying, this, &TMainForm::Reconnecting);
  connect(ui_->ReconnectButton, &QPushButton::clicked, reconnector_, &TReconnector::RetryNow);
  connect(ui_->ConnectionButton, &QPushButton::clicked, this, &TMainForm::RemoteMainMenuClick);
}

TMainForm::~TMainForm() {
  // The children go after this destructor: no event of the closing connection may reach
  // the half-destroyed window.
  client_->disconnect(this);
  client_->disconnect(reconnector_);
}

// The panel owns the list model and its filter; rules_ and shown_ point into it and stay valid
// only as long as panel_ lives.
void TMainForm::SetUpRuleList() {
  panel_ = std::make_unique<TRuleListPanel>(TRuleListPanel::TControls{
      ui_->ListBox, ui_->FindEdit, ui_->ConditionFilterComboBox, ui_->ActionFilterComboBox,
      ui_->StateFilterComboBox, ui_->FilterCountLabel});
  rules_ = &panel_->Rules();
  shown_ = &panel_->Shown();
  connect(panel_.get(), &TRuleListPanel::SelectionChanged, this, &TMainForm::UpdateMenus);
  connect(panel_.get(), &TRuleListPanel::EditRequested, this, &TMainForm::EditClick);
  connect(ui_->ListBox, &QWidget::customContextMenuRequested, this, &TMainForm::ListContextMenu);
}

// Gives the alarm desk its widgets and routes its requests to the window's handlers, which add the
// connection and login checks before anything is sent.
void TMainForm::SetUpAlarmDesk() {
  alarmDesk_ = std::make_unique<TAlarmDeskPanel>(TAlarmDeskPanel::TControls{
      ui_->AlarmList, ui_->AlarmFindEdit, ui_->AlarmKindComboBox, ui_->AlarmCountLabel,
      ui_->MuteList, ui_->AckButton, ui_->ClearAlarmButton, ui_->MuteButton, ui_->UnmuteButton});
  connect(alarmDesk_.get(), &TAlarmDeskPanel::CountsChanged, this, &TMainForm::ShowAlarmCounts);
  connect(alarmDesk_.get(), &TAlarmDeskPanel::AcknowledgeRequested, this,
          &TMainForm::AcknowledgeAlarmsClick);
  connect(alarmDesk_.get(), &TAlarmDeskPanel::ClearRequested, this, &TMainForm::ClearAlarmsClick);
  connect(alarmDesk_.get(), &TAlarmDeskPanel::MuteRequested, this, &TMainForm::MuteClick);
  connect(alarmDesk_.get(), &TAlarmDeskPanel::UnmuteRequested, this, &TMainForm::UnmuteClick);
  connect(alarmDesk_.get(), &TAlarmDeskPanel::RuleRequested, this, &TMainForm::OpenRuleOfAlarm);
  connect(alarmDesk_.get(), &TAlarmDeskPanel::ButtonsChanged, this, &TMainForm::UpdateAlarmMenus);
  // The alarm splitter gives the alarms the room and the mutes what is left.
  ui_->AlarmSplitter->setStretchFactor(0, 4);
  ui_->AlarmSplitter->setStretchFactor(1, 1);

  connect(ui_->ShowAlarmsMainMenu, &QAction::triggered, this, [this] {
    ui_->MainTabs->setCurrentWidget(ui_->AlarmsPage);
    ui_->AlarmList->setFocus();
  });
  connect(ui_->AckAlarmsMainMenu, &QAction::triggered, this, &TMainForm::AcknowledgeAlarmsClick);
  connect(ui_->ClearAlarmsMainMenu, &QAction::triggered, this, &TMainForm::ClearAlarmsClick);
  connect(ui_->MuteMainMenu, &QAction::triggered, this, &TMainForm::MuteClick);
  // Opens the rule of the first chosen alarm only; with no alarm chosen it does nothing.
  connect(ui_->ShowAlarmRuleMainMenu, &QAction::triggered, this, [this] {
    const std::vector<TAlarm> chosen = alarmDesk_->SelectedAlarms();
    if (!chosen.empty()) {
      OpenRuleOfAlarm(chosen.front().RuleID);
    }
  });
  ShowAlarmCounts();
  UpdateAlarmMenus();
}

// Runs whenever the desk's buttons change, so the main menu never offers an action that its button
// refuses.
void TMainForm::UpdateAlarmMenus() {
  // The menu acts on the alarms chosen in the view, as its buttons do.
  ui_->AckAlarmsMainMenu->setEnabled(ui_->AckButton->isEnabled());
  ui_->ClearAlarmsMainMenu->setEnabled(ui_->ClearAlarmButton->isEnabled());
  ui_->MuteMainMenu->setEnabled(ui_->MuteButton->isEnabled());
  ui_->ShowAlarmRuleMainMenu->setEnabled(!alarmDesk_->SelectedAlarms().empty());
}

// Builds the list's context menu from the main-menu actions, wires every menu item and button to
// its handler, and sets the first enabled states.
void TMainForm::SetUpActions() {
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(QStringLiteral("ListPopupMenu"));
  listMenu_->addAction(ui_->NewPopupMenu);
  listMenu_->addAction(ui_->RemovePopupMenu);
  listMenu_->addAction(ui_->EditPopupMenu);
  listMenu_->addAction(ui_->DuplicateMainMenu);
  listMenu_->addSeparator();
  listMenu_->addAction(ui_->EnableMainMenu);
  listMenu_->addAction(ui_->DisableMainMenu);
  listMenu_->addSeparator();
  listMenu_->addAction(ui_->CopyMainMenu);
  listMenu_->addAction(ui_->PasteMainMenu);

  // Keys that act on the selected rules act where the list has the focus: Del or Ctrl+C in
  // the find field or the log keep their usual meaning there.
  for (QAction* item :
       {ui_->RemoveMainMenu, ui_->DuplicateMainMenu, ui_->CopyMainMenu, ui_->PasteMainMenu}) {
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui_->ListBox->addAction(item);
  }

  connect(ui_->LoginMainMenu, &QAction::triggered, this, &TMainForm::LoginMainMenuClick);
  connect(ui_->LogoutMainMenu, &QAction::triggered, this, &TMainForm::LogoutMainMenuClick);
  connect(ui_->GlobalSettingsMainMenu, &QAction::triggered, this,
          &TMainForm::GlobalSettingsMainMenuClick);
  connect(ui_->RemoteMainMenu, &QAction::triggered, this, &TMainForm::RemoteMainMenuClick);
  connect(ui_->ExitMainMenu, &QAction::triggered, this, &QWidget::close);
  for (QAction* item : {ui_->NewMainMenu, ui_->NewPopupMenu}) {
    connect(item, &QAction::triggered, this, &TMainForm::NewClick);
  }
  for (QAction* item : {ui_->RemoveMainMenu, ui_->RemovePopupMenu}) {
    connect(item, &QAction::triggered, this, &TMainForm::RemoveClick);
  }
  for (QAction* item : {ui_->EditMainMenu, ui_->EditPopupMenu}) {
    connect(item, &QAction::triggered, this, &TMainForm::EditClick);
  }
  connect(ui_->DuplicateMainMenu, &QAction::triggered, this, &TMainForm::DuplicateClick);
  connect(ui_->EnableMainMenu, &QAction::triggered, this, [this] { SetEnabledClick(true); });
  connect(ui_->DisableMainMenu, &QAction::triggered, this, [this] { SetEnabledClick(false); });
  connect(ui_->CopyMainMenu, &QAction::triggered, this, &TMainForm::CopyClick);
  connect(ui_->PasteMainMenu, &QAction::triggered, this, &TMainForm::PasteClick);
  connect(ui_->FindMainMenu, &QAction::triggered, this, &TMainForm::FindClick);
  connect(ui_->LogMainMenu, &QAction::triggered, this, &TMainForm::LogBitBtnClick);
  connect(ui_->ShowAddressMainMenu, &QAction::triggered, this,
          &TMainForm::ShowAddressMainMenuClick);
  connect(ui_->AboutMainMenu, &QAction::triggered, this, &TMainForm::AboutMainMenuClick);
  connect(ui_->NewButton, &QPushButton::clicked, this, &TMainForm::NewClick);
  connect(ui_->LogBitBtn, &QPushButton::clicked, this, &TMainForm::LogBitBtnClick);
  connect(ui_->ActivityLogView, &TLogView::LineDoubleClicked, this, &TMainForm::LogBitBtnClick);
  // Log lines in either the docked view or the log window can lead to the rule they name.
  for (const TLogView* view : {ui_->ActivityLogView, &logForm_->View()}) {
    connect(view, &TLogView::RuleRequested, this, &TMainForm::ShowRuleOfLogLine);
  }
  UpdateMenus();
}

// Any of the dialogs may be null; each place that uses one checks for that first.
void TMainForm::SetDialogs(const TDialogs& dialogs) {
  dialogs_ = dialogs;
}

// Must run once after SetDialogs: restores the window layout, loads address, port and socket path
// from the settings file, fills the connection dialog, connects, and then starts the tray
// notifier.
void TMainForm::Start(const TStartOptions& options) {
  settingsPath_ = options.SettingsPath;
  deskPath_ = TDeskSettings::PathBeside(settingsPath_);
  waitTimeout_ = options.WaitTimeout;
  reconnector_->SetInterval(options.ReconnectInterval);
  TDeskSettings(deskPath_).Restore(*this, *ui_->MainSplitter, *ui_->ListBox->header());
  std::error_code ignored;
  // The loading line is logged only when the file exists; Load is called either way.
  if (std::filesystem::exists(settingsPath_, ignored)) {
    AddLogLine(QStringLiteral("Loading INI file... ") + QString::fromStdString(settingsPath_));
  }
  // The client takes the address, port and socket path before ConnectToService reads them.
  const TClientSettings settings = TClientSettings::Load(settingsPath_);
  client_->SetAddress(QString::fromStdString(settings.Address));
  client_->SetPort(settings.Port);
  client_->SetSocketPath(QString::fromStdString(settings.Socket));
  if (dialogs_.Connection != nullptr) {
    dialogs_.Connection->Load({client_->Address(), client_->Port()});
  }
  ConnectToService();
  StartTools(options);
}

// Starts the tray notifier unless no program is given or its lock is already held by a running
// one; a failed start is only logged.
void TMainForm::StartTools(const TStartOptions& options) {
  if (options.ToolsProgram.empty() || TSingleInstance::IsHeld(options.ToolsLockName)) {
    return;
  }
  if (!RunProgram(options.ToolsProgram, {}, false)) {
    AddLogLine(QStringLiteral("Starting the tray notifier failed: ") +
               QString::fromStdString(options.ToolsProgram));
  }
}

void TMainForm::ShowLogo(bool connected) {
  // Drawn from the SVG at the screen's pixel density, so that it stays sharp.
  ui_->LogoImage->setPixmap(
      SharpPixmap(connected ? QStringLiteral(":/APP_LOGO0") : QStringLiteral(":/APP_LOGO1"),
                  kLogoSize, devicePixelRatioF()));
}

// ---- The connection ---------------------------------------------------------------------

void TMainForm::ConnectToService() {
  // An empty address or a port outside 1 to 65535 ends here, and the status shows the failure at
  // once.
  if (client_->Address().isEmpty() || !IsPort(client_->Port())) {
    // No attempt is made, so no event would ever say so.
    ShowStatus(QStringLiteral("Connecting to Korvane Service failed"));
    AddLogLine(QStringLiteral("Not connecting: '%1' port %2 is not a service address")
                   .arg(client_->Address(), PortText(client_->Port())));
    return;
  }
  client_->Connect();
  ShowStatus(QStringLiteral("Connecting to Korvane Service..."));
}

// Refreshes the stale banner with the time of each retry the reconnector makes.
void TMainForm::Reconnecting() {
  ui_->StaleLabel->setText(
      QStringLiteral("Lost connection to Korvane Service: the list shows the rules as they were "
                     "then. Connecting again (last try %1)...")
          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

// The gate for every change: true only while identified; otherwise warns modally and returns
// false.
bool TMainForm::RequireConnection() {
  if (identified_) {
    return true;
  }
  QMessageBox::warning(this, kTitle,
                       QStringLiteral("Not connected to Korvane Service.\n\nNothing can be "
                                      "changed until the connection is back."));
  return false;
}

// ---- Client events --------------------------------------------------------------------

void TMainForm::ServiceIdentified() {
  // A fresh connection resets the flags of the last one; snmpWarnedState_ set to 1 lets the first
  // non-running SNMP state warn again on this connection.
  identified_ = true;
  syncing_ = false;
  snmpWarnedState_ = 1;
  settingsReceived_ = false;
  // A list kept from a lost connection gives way to the one the service sends now.
  if (rules_->Stale()) {
    rules_->Clear();
    AddLogLine(QStringLiteral("Connection to Korvane Service established again"));
  }
  ui_->StalePanel->hide();
  // The alarm table and the mutes of this connection replace what was kept.
  client_->SendData(dcAlarmList, 0, nullptr, nullptr, 0);
  client_->SendData(dcMuteList, 0, nullptr, nullptr, 0);
  alarmDesk_->SetActive(true);
  ShowLogo(true);
  ShowStatus(QStringLiteral("Connection to Korvane Service established"));
  ShowMode();
  UpdateMenus();
}

void TMainForm::ServiceLost() {
  // Read before it is cleared: only a connection that had been identified leaves a stale list and
  // banner behind.
  const bool wasIdentified = identified_;
  identified_ = false;
  syncing_ = false;
  ShowLogo(false);
  alarmDesk_->SetActive(false);
  ShowStatus(QStringLiteral("Lost connection to Korvane Service"));
  // The service ends a login with its connection, so every login flag and every waiting request or
  // choice is dropped here.
  loggedIn_ = false;
  operator_ = false;
  awaitingSecrets_ = false;
  autoLogin_ = false;
  // A login asked for on the lost connection must not act on the next one.
  pendingAction_ = nullptr;
  alarmActionPending_ = false;
  loginWanted_ = false;
  choiceAfterLogin_ = 0;
  ShowMode();
  UpdateMenus();
  // No rule list is coming any more: a wait dialog would never be closed.
  CloseWait();
  if (dialogs_.RuleEditor != nullptr) {
    dialogs_.RuleEditor->ConnectionLost();
  }
  if (wasIdentified) {
    rules_->SetStale(true);
    // The interval's count divided by 1000: a count of 5000 reads as every 5 s.
    ui_->StaleLabel->setText(
        QStringLiteral("Lost connection to Korvane Service: the list shows the rules as they "
                       "were then. Connecting again every %1 s...")
            .arg(reconnector_->Interval().count() / 1000.0));
    ui_->StalePanel->show();
  }
}

void TMainForm::ServiceUnreachable() {
  // Only a connection that never came up; a lost one reports through ServiceLost.
  if (identified_ || client_->IsConnected()) {
    return;
  }
  ShowLogo(false);
  // While a stale list is shown, the stale banner already tells what is going on, so the status
  // keeps its text.
  if (!rules_->Stale()) {
    ShowStatus(QStringLiteral("Connecting to Korvane Service failed"));
  }
}

// Handles the service's answer to a login: result 0 with csOperator makes an operator, result 0
// otherwise starts an admin login that SettingsReceived completes, and any other result is a
// failure. autoLogin_ is read and cleared first, so each answer is counted once.
void TMainForm::LoginResult(int result, int state) {
  const bool automatic = std::exchange(autoLogin_, false);
  if (result == 0 && state == csOperator) {
    // The operator's password opens the alarm desk and nothing else that this window does.
    std::function<void()> action = std::exchange(pendingAction_, nullptr);
    loginWanted_ = false;
    operator_ = true;
    ShowMode();
    // An alarm action that asked for the login runs now; any other pending action needs an admin
    // login and is dropped.
    if (std::exchange(alarmActionPending_, false) && action) {
      Post(std::move(action));
      return;
    }
    if (!automatic) {
      // The explanation appears only for a login the user typed, not for the automatic one.
      Post([this] {
        QMessageBox::information(
            this, kTitle,
            QStringLiteral("Logged in as operator!\n\nThe operator password does not allow "
                           "changing rules or settings. Log in with the administrator password."));
      });
    }
    return;
  }
  ShowMode();
  if (result == 0) {
    // The service sends the passwords and keys of the rules and settings right after its
    // answer; settings asked for now arrive behind them and complete the login.
    awaitingSecrets_ = true;
    client_->SendData(dcGlobal, 0, nullptr, nullptr, 0);
    // The Login item stays off until the settings complete the login.
    ui_->LoginMainMenu->setEnabled(false);
    return;
  }
  // A failed manual login drops its pending action and says why; a failed automatic one stays
  // silent unless the user asked for a login while it ran.
  if (!automatic) {
    pendingAction_ = nullptr;
    Post([this, result] { ShowLoginFailure(result); });
  } else if (std::exchange(loginWanted_, false)) {
    // Asked for while the automatic login ran: now the user's password is needed.
    Post([this, action = std::exchange(pendingAction_, nullptr)] {
      if (EnsureLogin(action) && action) {
        action();
      }
    });
  }
  // A chooser choice held back during the login opens the editor whatever the result; NewRule then
  // asks for a login itself when none is held.
  if (const int choice = std::exchange(choiceAfterLogin_, 0); choice != 0) {
    Post([this, choice] { NewRule(choice); });
  }
}

// Dispatches one message from the service by its data code; codes not handled here go to the alarm
// desk.
void TMainForm::DataReceived(int dataCode, int value, const QByteArray& body) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.constData());
  const int length = static_cast<int>(body.size());
  switch (dataCode) {
    case dcRuleAdd: {
      int result = 0;
      // A positive result means the record was read, and only then does the rule join the list.
      auto rule = std::make_unique<TRule>(nullptr, bytes, length, result);
      if (result > 0) {
        const int32_t id = rule->ID;
        rules_->Append(std::move(rule));
        ui_->BaloonPanel->hide();
        // A rule the tray notifier asked to show is selected as soon as it is listed, and the wish
        // is then dropped.
        if (id == ruleToShow_ && ShowRule(id)) {
          ruleToShow_ = 0;
        }
      } else {
        AddLogLine(QStringLiteral("TRule constructor failed"));
      }
      break;
    }
    case dcRuleChange:
      // value carries the rule's ID, as in the change requests this window sends.
      rules_->Change(value, bytes, length);
      UpdateMenus();
      break;
    case dcRuleRemove:
      rules_->Remove(value);
      // The balloon hint comes back when the last rule is removed.
      ui_->BaloonPanel->setVisible(rules_->Empty());
      break;
    case dcSyncState:
      // Only the low byte counts: 1 starts a sync and 2 ends it, so 0x0102 reads as 2; other
      // values are ignored.
      if ((value & 0xFF) == 1) {
        syncing_ = true;
        // The wait dialog runs its own event loop, so it is opened later from the event loop
        // rather than inside this handler.
        Post([this] { SyncStarted(); });
      } else if ((value & 0xFF) == 2) {
        syncing_ = false;
        SyncComplete();
      }
      break;
    case dcGlobal:
      SettingsReceived(bytes, length);
      break;
    case dcTest: {
      TTestRespData answer;
      // A test answer goes to the rule editor; one that does not read is dropped.
      if (answer.ReadBinary(bytes, length) > 0 && dialogs_.RuleEditor != nullptr) {
        dialogs_.RuleEditor->ShowTestResult(answer);
      }
      break;
    }
    case dcTryRule: {
      TTryResult answer;
      if (answer.ReadBinary(bytes, length) > 0 && dialogs_.RuleEditor != nullptr) {
        dialogs_.RuleEditor->ShowTryResult(answer);
      }
      break;
    }
    case dcRuleValue: {
      TValueData live;
      if (live.ReadBinary(bytes, length) > 0) {
        // Live values are stored for the rule whose ID is in value.
        rules_->SetValue(value, live);
      }
      break;
    }
    case dcPingState:
      ShowPingState(value);
      break;
    case dcRequestResult:
      // A request the service could not carry out (or store); the list already shows what
      // it undid. Empty: carried out.
      if (const QString text = QString::fromUtf8(body.constData()); !text.isEmpty()) {
        Post([this, text] { QMessageBox::warning(this, kTitle, text); });
      }
      break;
    case dcAlarmResult:
      AlarmResultReceived(value, body);
      break;
    default:
      alarmDesk_->HandleData(dataCode, value, body);
      break;
  }
}

// Stores the settings the service sent and completes an admin login that waited for them; then
// schedules the SNMP receiver check, held back while the chooser covers the first settings of an
// empty list.
void TMainForm::SettingsReceived(const uint8_t* body, int length) {
  global_.ReadBinary(body, length);
  // The ping state travels in every settings record.
  ShowPingState(global_.RefPingState);
  if (awaitingSecrets_) {
    // Everything the service sends to a client that has just logged in is here.
    awaitingSecrets_ = false;
    loginWanted_ = false;
    loggedIn_ = true;
    ShowMode();
    UpdateMenus();
    if (pendingAction_) {
      Post(std::exchange(pendingAction_, nullptr));
    }
    if (const int choice = std::exchange(choiceAfterLogin_, 0); choice != 0) {
      Post([this, choice] { NewRule(choice); });
    }
  }
  // Example: the first settings after syncing an empty list, chooser open: the check waits for
  // ShowChooser; later settings post it at once unless one is still held back.
  if (chooserActive_ && rules_->Empty() && !settingsReceived_) {
    snmpCheckPending_ = true;  // the chooser comes first
  } else if (!snmpCheckPending_) {
    Post([this] { CheckSnmpReceiver(); });
  }
  settingsReceived_ = true;
}

// Ends a rule-list sync: the wait dialog closes from the event loop, the settings are asked for,
// an empty list brings the chooser, and an automatic login with the built-in password is tried
// unless logged in or after a logout.
void TMainForm::SyncComplete() {
  Post([this] { CloseWait(); });
  client_->SendData(dcGlobal, 0, nullptr, nullptr, 0);
  if (rules_->Empty()) {
    chooserActive_ = true;
    Post([this] { ShowChooser(); });
  }
  if (!loggedIn_ && !noAutoLogin_) {
    // autoLogin_ is true only when the login request went out; LoginResult clears it.
    autoLogin_ = client_->Login(build::kDefaultPassword);
    ShowMode();
  }
}

// States 1 to 3 get their own text and colour; any other value shows Unknown in the normal text
// colour.
void TMainForm::ShowPingState(int state) {
  QString text = QStringLiteral("Unknown");
  QColor colour = palette().color(QPalette::WindowText);
  switch (state) {
    case 1:
      text = QStringLiteral("Disabled");
      break;
    case 2:
      text = QStringLiteral("OK");
      colour = Qt::darkGreen;
      break;
    case 3:
      text = QStringLiteral("Not Reachable");
      colour = Qt::red;
      break;
    default:
      break;
  }
  ui_->PingStatusLabel->setText(text);
  QPalette textColour = ui_->PingStatusLabel->palette();
  textColour.setColor(QPalette::WindowText, colour);
  ui_->PingStatusLabel->setPalette(textColour);
}

void TMainForm::ShowStatus(const QString& text) {
  statusPanel_->setText(text);
}

void TMainForm::ShowMode() {
  // A panel of its own: the other status texts never hide whether changes are possible.
  modePanel_->setText(loggedIn_   ? QStringLiteral("Admin Mode")
                      : operator_ ? QStringLiteral("Operator Mode")
                                  : QStringLiteral("Read Only"));
  // Login is offered only while connected, with no admin login held and none under way.
  ui_->LoginMainMenu->setEnabled(identified_ && !loggedIn_ && !awaitingSecrets_ && !autoLogin_);
  ui_->LogoutMainMenu->setEnabled(loggedIn_ || operator_);
}

// Each line is stamped once and goes to both log views, so they show the same text.
void TMainForm::AddLogLine(const QString& text) {
  const QString line =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
      QStringLiteral(": ") + text;
  logForm_->AddLine(line);
  ui_->ActivityLogView->AddLine(line);
}

// ---- Queued work ------------------------------------------------------------------------

void TMainForm::Post(std::function<void()> work) {
  // Runs work from the event loop after the current slot returns, so a modal dialog it opens does
  // not nest inside the client's signal handler; with this as context, nothing runs once the
  // window is gone.
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TMainForm::SyncStarted() {
  // The list may have come in whole, or the connection gone, before this ran.
  if (syncing_ && identified_) {
    // Checked again because the sync may have ended or the connection gone before this queued call
    // ran.
    ShowWait(QStringLiteral("Rule list is initializing..."));
  }
}

// Opens one modal wait dialog; a call while it is open only changes its text. exec blocks here
// until the dialog closes.
void TMainForm::ShowWait(const QString& text) {
  if (waitForm_ != nullptr) {
    waitForm_->SetText(text);
    return;
  }
  waitForm_ = new TWaitForm(this);  // frees itself when closed
  waitForm_->setObjectName(QStringLiteral("WaitForm"));
  waitForm_->SetText(text);
  waitForm_->SetTimeout(waitTimeout_);
  waitForm_->exec();
}

void TMainForm::CloseWait() {
  if (waitForm_ != nullptr) {
    // The pointer is cleared before close, so a call reached while the dialog closes finds none
    // open.
    TWaitForm* open = waitForm_;
    waitForm_ = nullptr;
    open->close();
  }
}

// Result 1 is a wrong password and 2 another logged-in client; other codes show nothing.
void TMainForm::ShowLoginFailure(int result) {
  if (result == 1) {
    QMessageBox::critical(this, kTitle,
                          QStringLiteral("Login failed!\n\nPlease, check your password and try "
                                         "it again."));
  } else if (result == 2) {
    QMessageBox::critical(this, kTitle,
                          QStringLiteral("Another client is already logged!\n\nKorvane does not "
                                         "support more logged clients simultaneously."));
  }
}

// Sets the status from the settings' SnmpState and warns once per non-running state, then opens
// the global settings so the port can be changed.
void TMainForm::CheckSnmpReceiver() {
  const QString port = PortText(global_.SnmpPort);
  const QString occupied =
      QStringLiteral("\n\nProbably another application already occupies UDP port ") + port +
      QStringLiteral(".");
  // The service sends its settings after the rule list, after every login and after every
  // change: one warning per state the receiver is in.
  const int32_t state = global_.SnmpState > 0 ? 1 : global_.SnmpState < 0 ? -1 : 0;
  const bool warn = state <= 0 && state != snmpWarnedState_;
  snmpWarnedState_ = state;
  if (global_.SnmpState > 0) {
    ShowStatus(QStringLiteral("SNMP traps receiver is running on port ") + port);
  } else {
    const QString status = QStringLiteral("SNMP traps receiver is NOT running on port ") + port;
    ShowStatus(status);
    if (warn) {
      AddLogLine(status);
    }
  }
  if (!warn) {
    return;
  }
  QMessageBox::critical(this, kTitle,
                        (state < 0 ? QStringLiteral("Starting SNMP traps receiver failed!")
                                   : QStringLiteral("SNMP traps receiver is not running!")) +
                            occupied);
  // After the warning the settings open at the SNMP traps page, behind a login when none is held.
  GlobalSettingsMainMenuClick();
}

// Shows the banner chooser modally for an empty list; once it closes, the held-back SNMP check
// runs and a choice of 1 to 3 opens the rule editor with that preset.
void TMainForm::ShowChooser() {
  TBannerForm chooser(this);
  chooser.setObjectName(QStringLiteral("BannerForm"));
  // Modal: rules and settings can arrive while the chooser is open, which is why the list is
  // checked again afterwards.
  chooser.exec();
  chooserActive_ = false;
  ui_->BaloonPanel->setVisible(rules_->Empty());
  if (snmpCheckPending_) {
    snmpCheckPending_ = false;
    Post([this] { CheckSnmpReceiver(); });
  }
  if (const int choice = chooser.Choice(); choice >= 1 && choice <= 3) {
    if (autoLogin_ || awaitingSecrets_) {
      choiceAfterLogin_ = choice;  // a quick choice waits for the automatic login to end
    } else {
      Post([this, choice] { NewRule(choice); });
    }
  }
}

// ---- Login --------------------------------------------------------------------------------

bool TMainForm::EnsureLogin(std::function<void()> repeat) {
  // True only when an admin login is already held. Every other path returns false; after a
  // password was sent, repeat waits in pendingAction_ and SettingsReceived posts it once the login
  // completes.
  if (loggedIn_) {
    return true;
  }
  // A password typed now would go nowhere, and the action would run later, unasked.
  if (!RequireConnection()) {
    return false;
  }
  if (autoLogin_ || awaitingSecrets_) {
    // A login is under way: the action waits for its end (and asks for the password should
    // the automatic login fail).
    pendingAction_ = std::move(repeat);
    // Marks that the user wants a login, so a failed automatic login asks for the password.
    loginWanted_ = true;
    return false;
  }
  TPasswdForm login(this);
  login.setObjectName(QStringLiteral("PasswdForm"));
  if (login.exec() != QDialog::Accepted) {
    return false;
  }
  // The connection may have gone while the dialog was open; a false Login also counts as nothing
  // sent.
  if (!identified_ || !client_->Login(login.Password().toStdString())) {
    RequireConnection();  // lost while the dialog was open
    return false;
  }
  pendingAction_ = std::move(repeat);
  return false;
}

void TMainForm::LoginMainMenuClick() {
  EnsureLogin(nullptr);
}

void TMainForm::LogoutMainMenuClick() {
  // Without any login there is nothing to end.
  if (!loggedIn_ && !operator_) {
    return;
  }
  // The service ends a login with the connection that made it; the next connection stays
  // read-only until the user logs in again.
  noAutoLogin_ = true;
  // Disconnect ends the login; the reconnect below makes a new connection that stays read-only.
  client_->Disconnect();
  reconnector_->Cancel();
  rules_->Clear();
  ui_->StalePanel->hide();
  AddLogLine(QStringLiteral("Logged out"));
  ConnectToService();
}

// ---- Rules and settings -----------------------------------------------------------------

void TMainForm::NewClick() {
  NewRule(0);
}

void TMainForm::NewRule(int preset) {
  // After a login the new-rule button is pressed again: the chooser's preset is not kept.
  if (!EnsureLogin([this] { NewClick(); }) || dialogs_.RuleEditor == nullptr) {
    return;
  }
  // A new rule starts empty; preset 0 comes from the New button, 1 to 3 from the chooser.
  TRule rule(nullptr);
  if (dialogs_.RuleEditor->Edit(rule, preset)) {
    SendRule(dcRuleAdd, 0, rule);
  }
}

void TMainForm::EditClick() {
  // Edits the current rule only; after a login the repeat finds it again by ID, since the list may
  // have changed meanwhile.
  const TRule* selected = CurrentRule();
  if (selected == nullptr) {
    return;
  }
  const int32_t id = selected->ID;
  if (!EnsureLogin([this, id] {
        if (ShowRule(id)) {
          EditClick();
        }
      }) ||
      dialogs_.RuleEditor == nullptr) {
    return;
  }
  // The editor works on a copy: the list keeps what the service announced.
  const std::vector<uint8_t> record = selected->Bytes();
  int result = 0;
  TRule copy(nullptr, record.data(), static_cast<int>(record.size()), result);
  // An empty record or a failed read opens no editor.
  if (record.empty() || result <= 0) {
    return;
  }
  if (dialogs_.RuleEditor->Edit(copy, 0)) {
    SendRule(dcRuleChange, id, copy);
  }
}

void TMainForm::DuplicateClick() {
  const std::vector<const TRule*> selected = SelectedRules();
  if (selected.empty() || !EnsureLogin([this] { DuplicateClick(); })) {
    return;
  }
  for (const TRule* rule : SelectedRules()) {
    // A rule DuplicateOf cannot copy is skipped; each copy goes out as a new rule.
    if (const std::unique_ptr<TRule> copy = DuplicateOf(*rule)) {
      SendRule(dcRuleAdd, 0, *copy);
    }
  }
}

void TMainForm::RemoveClick() {
  const std::vector<const TRule*> selected = SelectedRules();
  if (selected.empty() || !EnsureLogin([this] { RemoveClick(); })) {
    return;
  }
  // IDs rather than rule pointers are kept across the question, whose modal event loop lets the
  // list change.
  std::vector<int32_t> ids;
  for (const TRule* rule : selected) {
    ids.push_back(rule->ID);
  }
  const QString question =
      ids.size() == 1 ? QStringLiteral("Are you sure to remove this rule?")
                      : QStringLiteral("Are you sure to remove these %1 rules?").arg(ids.size());
  if (QMessageBox::question(this, kTitle, question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes) {
    return;
  }
  for (const int32_t id : ids) {
    // Sending stops at the first failed request and warns about the connection.
    if (client_->SendData(dcRuleRemove, id, nullptr, nullptr, 0) < 0) {
      RequireConnection();
      return;
    }
  }
}

void TMainForm::SetEnabledClick(bool enabled) {
  const std::vector<const TRule*> selected = SelectedRules();
  if (selected.empty() || !EnsureLogin([this, enabled] { SetEnabledClick(enabled); })) {
    return;
  }
  for (const TRule* rule : selected) {
    // Rules already in the wanted state are not sent.
    if ((rule->Enabled != 0) == enabled) {
      continue;
    }
    // The list's copy carries the rule's passwords: the login waited for them.
    const std::vector<uint8_t> record = rule->Bytes();
    int result = 0;
    TRule changed(nullptr, record.data(), static_cast<int>(record.size()), result);
    if (record.empty() || result <= 0) {
      continue;
    }
    changed.Enabled = enabled ? 1 : 0;
    // The first failed send stops the loop; rules already sent stay changed.
    if (!SendRecord(dcRuleChange, rule->ID, changed)) {
      RequireConnection();
      return;
    }
  }
}

void TMainForm::CopyClick() {
  const std::vector<const TRule*> selected = SelectedRules();
  if (!selected.empty()) {
    // Copying needs no login and no connection.
    CopyRules(selected);
    AddLogLine(QStringLiteral("%1 rule(s) copied to the clipboard (device passwords are not "
                              "copied)")
                   .arg(selected.size()));
  }
}

void TMainForm::PasteClick() {
  if (!EnsureLogin([this] { PasteClick(); })) {
    return;
  }
  QString error;
  const std::vector<std::unique_ptr<TRule>> rules = PastedRules(error);
  // An empty result also covers a clipboard that could not be read; error tells why and goes into
  // the message.
  if (rules.empty()) {
    QMessageBox::warning(this, kTitle,
                         QStringLiteral("The clipboard holds no rules.\n\nRules are pasted in "
                                        "the rules-file form that Copy and korvanectl export "
                                        "write (%1).")
                             .arg(error));
    return;
  }
  for (const auto& rule : rules) {
    SendRule(dcRuleAdd, 0, *rule);
  }
}

void TMainForm::FindClick() {
  ui_->FindEdit->setFocus();
  ui_->FindEdit->selectAll();
}

void TMainForm::SendRule(int32_t dataCode, int32_t id, const TRule& rule) {
  // A connection lost while the editor was open, or come back without the login, would drop
  // the rule without a word: the user gets it on the clipboard instead.
  if (loggedIn_ && SendRecord(dataCode, id, rule)) {
    return;
  }
  // A one-element array, so the single rule goes through the same CopyRules as a selection.
  const TRule* const rules[] = {&rule};
  CopyRules(rules);
  QMessageBox::warning(this, kTitle,
                       QStringLiteral("The rule \"%1\" was not sent: %2.\n\nIt is on the "
                                      "clipboard; paste it into the rule list (Edit > Paste "
                                      "Rules) once the connection is back. Device passwords "
                                      "are not copied.")
                           .arg(QString::fromStdString(rule.Name),
                                identified_ ? QStringLiteral("the login was lost")
                                            : QStringLiteral("no connection to Korvane Service")));
}

void TMainForm::GlobalSettingsMainMenuClick() {
  if (EnsureLogin([this] { GlobalSettingsMainMenuClick(); })) {
    ShowGlobalSettings(1);  // the SNMP traps page
  }
}

// Opens the settings dialog at page on a copy of global_ and sends the edited copy with
// dcGlobalSet; global_ itself changes only when the service sends settings.
void TMainForm::ShowGlobalSettings(int page) {
  if (dialogs_.GlobalSettings == nullptr) {
    return;
  }
  if (!loggedIn_) {
    QMessageBox::warning(this, kTitle,
                         QStringLiteral("Not logged in to Korvane Service.\n\nThe global "
                                        "settings can be changed after a login."));
    return;
  }
  // The window's own settings change only when the service sends new ones.
  if (const auto copy = EditGlobalSettings(*dialogs_.GlobalSettings, global_, page)) {
    // The modal dialog may outlive the login, so it is checked again before sending.
    if (!loggedIn_ || !SendRecord(dcGlobalSet, 0, *copy)) {
      QMessageBox::warning(this, kTitle,
                           QStringLiteral("The settings were not sent: no connection to Korvane "
                                          "Service, or the login was lost."));
    }
  }
}

// Sends a record with value 0, and only while identified.
bool TMainForm::SendToService(int32_t dataCode, const TPersist& record) {
  return identified_ && SendRecord(dataCode, 0, record);
}

// Serialises record and sends it; false when it serialises to nothing or SendData returns a
// negative value.
bool TMainForm::SendRecord(int32_t dataCode, int32_t value, const TPersist& record) {
  const std::vector<uint8_t> bytes = record.Bytes();
  return !bytes.empty() &&
         client_->SendData(dataCode, value, nullptr, bytes.data(), bytes.size()) >= 0;
}

void TMainForm::RemoteMainMenuClick() {
  if (dialogs_.Connection == nullptr) {
    return;
  }
  // The dialog starts from the current address and port and may change both.
  TConnectionChooser::TTarget target{client_->Address(), client_->Port()};
  if (!dialogs_.Connection->Choose(target)) {
    return;
  }
  // A chosen service gets the automatic login again, even after a logout.
  noAutoLogin_ = false;
  client_->Disconnect();
  reconnector_->Cancel();  // the connection below is the next attempt
  rules_->Clear();
  ui_->StalePanel->hide();
  ui_->BaloonPanel->hide();
  client_->SetAddress(target.Address);
  client_->SetPort(target.Port);
  ConnectToService();
}

// ---- Windows and the list -----------------------------------------------------------------

void TMainForm::LogBitBtnClick() {
  // Toggles the log window and keeps the menu check in step with it.
  logForm_->setVisible(!logForm_->isVisible());
  ui_->LogMainMenu->setChecked(logForm_->isVisible());
}

void TMainForm::AboutMainMenuClick() {
  auto* about = new TAboutForm(this);  // frees itself when closed
  about->setObjectName(QStringLiteral("AboutForm"));
  about->exec();
}

void TMainForm::ShowAddressMainMenuClick() {
  if (dialogs_.Addresses != nullptr) {
    dialogs_.Addresses->ShowAddresses(this);
  }
}

// A right-click on an unselected row makes it current, so the menu acts on that row; a right-click
// inside the selection keeps the whole selection.
void TMainForm::ListContextMenu(const QPoint& at) {
  const QModelIndex under = ui_->ListBox->indexAt(at);
  if (under.isValid() && !ui_->ListBox->selectionModel()->isSelected(under)) {
    ui_->ListBox->setCurrentIndex(under);
  }
  UpdateMenus();
  listMenu_->popup(ui_->ListBox->viewport()->mapToGlobal(at));
}

// Edit, Remove, Duplicate and Copy need a selection; Enable needs a disabled rule among the
// selected and Disable an enabled one, so one of each enables both. New is always on.
void TMainForm::UpdateMenus() {
  const std::vector<const TRule*> selected = SelectedRules();
  const bool any = !selected.empty();
  for (QAction* item : {ui_->RemoveMainMenu, ui_->EditMainMenu, ui_->RemovePopupMenu,
                        ui_->EditPopupMenu, ui_->DuplicateMainMenu, ui_->CopyMainMenu}) {
    item->setEnabled(any);
  }
  const auto some = [&](bool enabled) {
    return std::any_of(selected.begin(), selected.end(),
                       [enabled](const TRule* rule) { return (rule->Enabled != 0) == enabled; });
  };
  ui_->EnableMainMenu->setEnabled(some(false));
  ui_->DisableMainMenu->setEnabled(some(true));
  ui_->NewMainMenu->setEnabled(true);
  ui_->NewPopupMenu->setEnabled(true);
}

std::vector<const TRule*> TMainForm::SelectedRules() const {
  return panel_->SelectedRules();
}

const TRule* TMainForm::CurrentRule() const {
  return panel_->CurrentRule();
}

bool TMainForm::ShowRule(int32_t id) {
  return panel_->ShowRule(id);
}

// Brings the window up and selects the rule; a rule not listed yet is kept in ruleToShow_ and
// selected when dcRuleAdd lists it.
void TMainForm::ShowRuleWhenListed(int32_t id) {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  ruleToShow_ = ShowRule(id) ? 0 : id;
}

void TMainForm::ShowRuleOfLogLine(const QString& line) {
  const int32_t id = panel_->RuleOfLogLine(line);
  // A negative ID means the line names no rule.
  if (id < 0 || !ShowRule(id)) {
    ShowStatus(QStringLiteral("That log line names no rule of the list"));
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Empty until Start has run, so a window closed before then saves no layout.
  if (!deskPath_.empty()) {
    TDeskSettings(deskPath_).Save(*this, *ui_->MainSplitter, *ui_->ListBox->header());
  }
  logForm_->hide();
  QMainWindow::closeEvent(event);
}

// ---- The alarm desk ---------------------------------------------------------------------

namespace {

// Wall-clock time in seconds with fractions, stamped on the alarm requests.
double SecondsNow() {
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Names an alarm for the acknowledge dialog, using the device name or, when that is empty, the IP.
QString AlarmAbout(const TAlarm& alarm) {
  return QStringLiteral("alarm %1: %2, %3 on %4")
      .arg(alarm.ID)
      .arg(QString::fromStdString(alarm.RuleName), QString::fromStdString(alarm.Source),
           QString::fromStdString(alarm.DeviceName.empty() ? alarm.IP : alarm.DeviceName));
}

}  // namespace

// An operator or admin login is enough for alarms; when a login starts, alarmActionPending_ marks
// the pending action as an alarm action, which LoginResult runs for an operator too.
bool TMainForm::EnsureAlarmLogin(std::function<void()> repeat) {
  if (loggedIn_ || operator_) {
    return true;
  }
  const bool ready = EnsureLogin(std::move(repeat));
  alarmActionPending_ = !ready && pendingAction_ != nullptr;
  return ready;
}

void TMainForm::AcknowledgeAlarmsClick() {
  std::vector<int32_t> ids;
  QString about;
  for (const TAlarm& alarm : alarmDesk_->SelectedAlarms()) {
    // Open alarms qualify, and so do closed ones not yet acknowledged.
    if (alarm.IsOpen() || !alarm.IsAcknowledged()) {
      ids.push_back(alarm.ID);
      about = QStringLiteral("Acknowledge ") + AlarmAbout(alarm);
    }
  }
  // A single alarm is named; more are counted, so three chosen of which two qualify gives
  // Acknowledge 2 alarms.
  if (ids.size() > 1) {
    about = QStringLiteral("Acknowledge %1 alarms").arg(ids.size());
  }
  AcknowledgeAlarms(ids, about);
}

void TMainForm::AcknowledgeAlarms(const std::vector<int32_t>& ids, const QString& about) {
  // A login asked for now repeats this with the same alarms: the list may change meanwhile.
  if (ids.empty() || !RequireConnection() ||
      !EnsureAlarmLogin([this, ids, about] { AcknowledgeAlarms(ids, about); })) {
    return;
  }
  TAlarmAckForm form(this, ids, about);
  if (form.exec() == QDialog::Accepted) {
    // The request is stamped with the time the user confirmed the form.
    SendAlarmRequest(dcAlarmAck, form.Request(SecondsNow()));
  }
}

void TMainForm::ClearAlarmsClick() {
  std::vector<int32_t> ids;
  for (const TAlarm& alarm : alarmDesk_->SelectedAlarms()) {
    // Only open alarms can be cleared.
    if (alarm.IsOpen()) {
      ids.push_back(alarm.ID);
    }
  }
  ClearAlarms(ids);
}

void TMainForm::ClearAlarms(const std::vector<int32_t>& ids) {
  if (ids.empty() || !RequireConnection() || !EnsureAlarmLogin([this, ids] { ClearAlarms(ids); })) {
    return;
  }
  const QString question =
      ids.size() == 1
          ? QStringLiteral("Clear alarm %1 by hand?\n\nA further alarm event opens it again.")
                .arg(ids[0])
          : QStringLiteral("Clear %1 alarms by hand?\n\nA further alarm event opens each again.")
                .arg(ids.size());
  if (QMessageBox::question(this, kTitle, question) == QMessageBox::Yes) {
    SendAlarmRequest(dcAlarmClear, TAlarmIds(ids));
  }
}

void TMainForm::MuteClick() {
  const std::vector<TAlarm> chosen = alarmDesk_->SelectedAlarms();
  // The first chosen alarm presets the mute's rule and device IP; with none chosen, rule 0 and an
  // empty device.
  Mute(chosen.empty() ? 0 : chosen.front().RuleID,
       chosen.empty() ? QString() : QString::fromStdString(chosen.front().IP));
}

void TMainForm::Mute(int32_t ruleId, const QString& device) {
  if (!RequireConnection() || !EnsureAlarmLogin([this, ruleId, device] { Mute(ruleId, device); })) {
    return;
  }
  std::vector<std::pair<int32_t, QString>> rules;
  // The form offers every rule in the list model, by ID and name.
  for (int row = 0; row < rules_->rowCount(); ++row) {
    if (const TRule* rule = rules_->RuleAt(row)) {
      rules.emplace_back(rule->ID, QString::fromStdString(rule->Name));
    }
  }
  TMuteForm form(this, rules, ruleId, device);
  if (form.exec() == QDialog::Accepted) {
    SendAlarmRequest(dcAlarmMute, form.Request(SecondsNow()));
  }
}

void TMainForm::UnmuteClick() {
  Unmute(alarmDesk_->SelectedMutes());
}

void TMainForm::Unmute(const std::vector<int32_t>& ids) {
  if (ids.empty() || !RequireConnection() || !EnsureAlarmLogin([this, ids] { Unmute(ids); })) {
    return;
  }
  SendAlarmRequest(dcAlarmUnmute, TAlarmIds(ids));
}

void TMainForm::SendAlarmRequest(int32_t dataCode, const TPersist& record) {
  // Each request carries a new tag in the value field; the result that comes back is not matched
  // against it.
  if (!SendRecord(dataCode, ++alarmTag_, record)) {
    QMessageBox::warning(this, kTitle, QStringLiteral("The request could not be sent."));
  }
}

void TMainForm::AlarmResultReceived(int32_t /*tag*/, const QByteArray& body) {
  TAlarmResult result;
  // A negative read drops the result; arDone goes to the log and anything else to a posted
  // warning.
  if (result.ReadBinary(reinterpret_cast<const uint8_t*>(body.constData()),
                        static_cast<int>(body.size())) < 0) {
    return;
  }
  const QString text = QString::fromStdString(result.Text);
  if (result.Code == arDone) {
    AddLogLine(text);
  } else {
    Post([this, text] { QMessageBox::warning(this, kTitle, text); });
  }
}

void TMainForm::OpenRuleOfAlarm(int32_t ruleId) {
  ui_->MainTabs->setCurrentWidget(ui_->RulesPage);
  // Switches to the rules tab and opens the editor only when the rule is listed.
  if (ShowRule(ruleId)) {
    EditClick();
  }
}

void TMainForm::ShowAlarmCounts() {
  alarmCountPanel_->setText(alarmDesk_->CountText());
  // The tab title shows the unacknowledged count, as in Ala&rms (3); the & makes r the tab's
  // shortcut key.
  const int waiting = alarmDesk_->Alarms().UnacknowledgedCount();
  ui_->MainTabs->setTabText(
      ui_->MainTabs->indexOf(ui_->AlarmsPage),
      waiting > 0 ? QStringLiteral("Ala&rms (%1)").arg(waiting) : QStringLiteral("Ala&rms"));
}

}  // namespace korvane
