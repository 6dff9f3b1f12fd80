#include "mainform.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStandardItemModel>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "aboutform.h"
#include "addressviewer.h"
#include "bannerform.h"
#include "buildsettings.h"
#include "clientsettings.h"
#include "connectionchooser.h"
#include "controlclient.h"
#include "controlprotocol.h"
#include "globalsettingsedit.h"
#include "globalsettingseditor.h"
#include "logform.h"
#include "loglist.h"
#include "passwdform.h"
#include "rule.h"
#include "ruleeditor.h"
#include "ruleitemdelegate.h"
#include "rulelistmodel.h"
#include "runprogram.h"
#include "singleinstance.h"
#include "testrespdata.h"
#include "tryresult.h"
#include "ui_mainform.h"
#include "valuedata.h"
#include "waitform.h"

namespace korvane {
namespace {

constexpr int kRecordBufferSize = 51200;  // every record is written into a buffer this size
constexpr QRgb kWindowColour = 0xA9D9F5;
const QString kTitle = QStringLiteral("Korvane");

// The columns of the rule list and their designed widths; the last one fills the rest.
struct TColumn {
  const char* Title;
  int Width;
};
constexpr TColumn kColumns[] = {
    {"No.", 30}, {"Rule Name", 150}, {"Condition", 280}, {"Action", 260}};

QString PortText(int32_t port) {
  return QString::number(port);
}

}  // namespace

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

  statusPanel_ = new QLabel(QStringLiteral("Read Only"), ui_->StatusBar);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  ui_->StatusBar->addWidget(statusPanel_, 1);

  logForm_ = new TLogForm(this);
  connect(logForm_, &TLogForm::Hidden, this, [this] { ui_->LogMainMenu->setChecked(false); });

  SetUpRuleList();
  SetUpActions();
  ui_->BaloonPanel->hide();

  client_ = new TControlClient(this);
  connect(client_, &TControlClient::LogArrived, this, &TMainForm::AddLogLine);
  connect(client_, &TControlClient::Identified, this, &TMainForm::ServiceIdentified);
  connect(client_, &TControlClient::ConnectionClosed, this, &TMainForm::ServiceLost);
  connect(client_, &TControlClient::ConnectionFailed, this, &TMainForm::ServiceUnreachable);
  connect(client_, &TControlClient::AuthResultArrived, this, &TMainForm::LoginResult);
  connect(client_, &TControlClient::DataArrived, this, &TMainForm::DataReceived);
}

TMainForm::~TMainForm() {
  // The children go after this destructor: no event of the closing connection may reach
  // the half-destroyed window.
  client_->disconnect(this);
}

void TMainForm::SetUpRuleList() {
  rules_ = new TRuleListModel(this);
  auto* titles = new QStandardItemModel(0, static_cast<int>(std::size(kColumns)), this);
  header_ = new QHeaderView(Qt::Horizontal, ui_->Panel1);
  header_->setObjectName(QStringLiteral("HeaderControl"));
  header_->setModel(titles);
  header_->setSectionsClickable(false);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_->setStretchLastSection(true);
  // One line of titles: the header's own hint leaves room for rows it never shows.
  header_->setFixedHeight(header_->fontMetrics().height() + 8);
  for (int section = 0; section < static_cast<int>(std::size(kColumns)); ++section) {
    titles->setHeaderData(section, Qt::Horizontal, QString::fromLatin1(kColumns[section].Title));
    header_->resizeSection(section, kColumns[section].Width);
  }
  ui_->ruleListLayout->insertWidget(ui_->ruleListLayout->indexOf(ui_->ListBox), header_);

  ui_->ListBox->setModel(rules_);
  ui_->ListBox->setItemDelegate(new TRuleItemDelegate(*header_, ui_->ListBox));
  // The list's background pattern shows below the last rule.
  QPalette pattern = ui_->ListBox->palette();
  pattern.setBrush(QPalette::Base, QBrush(QPixmap(QStringLiteral(":/REPORTS"))));
  ui_->ListBox->setPalette(pattern);
  connect(header_, &QHeaderView::sectionResized, ui_->ListBox->viewport(),
          qOverload<>(&QWidget::update));
  connect(ui_->ListBox->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMainForm::UpdateMenus);
  connect(rules_, &QAbstractItemModel::rowsRemoved, this, &TMainForm::UpdateMenus);
  connect(rules_, &QAbstractItemModel::modelReset, this, &TMainForm::UpdateMenus);
  connect(ui_->ListBox, &QAbstractItemView::activated, this, &TMainForm::EditClick);
  connect(ui_->ListBox, &QWidget::customContextMenuRequested, this, &TMainForm::ListContextMenu);
}

void TMainForm::SetUpActions() {
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(QStringLiteral("ListPopupMenu"));
  listMenu_->addAction(ui_->NewPopupMenu);
  listMenu_->addAction(ui_->RemovePopupMenu);
  listMenu_->addAction(ui_->EditPopupMenu);

  connect(ui_->LoginMainMenu, &QAction::triggered, this, &TMainForm::LoginMainMenuClick);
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
  connect(ui_->LogMainMenu, &QAction::triggered, this, &TMainForm::LogBitBtnClick);
  connect(ui_->ShowAddressMainMenu, &QAction::triggered, this,
          &TMainForm::ShowAddressMainMenuClick);
  connect(ui_->AboutMainMenu, &QAction::triggered, this, &TMainForm::AboutMainMenuClick);
  connect(ui_->NewButton, &QPushButton::clicked, this, &TMainForm::NewClick);
  connect(ui_->LogBitBtn, &QPushButton::clicked, this, &TMainForm::LogBitBtnClick);
  connect(ui_->LogListBox, &QListWidget::itemDoubleClicked, this, &TMainForm::LogBitBtnClick);
}

void TMainForm::SetDialogs(const TDialogs& dialogs) {
  dialogs_ = dialogs;
}

void TMainForm::Start(const TStartOptions& options) {
  settingsPath_ = options.SettingsPath;
  std::error_code ignored;
  if (std::filesystem::exists(settingsPath_, ignored)) {
    AddLogLine(QStringLiteral("Loading INI file... ") + QString::fromStdString(settingsPath_));
  }
  const TClientSettings settings = TClientSettings::Load(settingsPath_);
  client_->SetAddress(QString::fromStdString(settings.Address));
  client_->SetPort(settings.Port);
  client_->SetSocketPath(QString::fromStdString(settings.Socket));
  if (dialogs_.Connection != nullptr) {
    dialogs_.Connection->Load({client_->Address(), client_->Port()});
  }
  client_->Connect();
  ShowStatus(QStringLiteral("Connecting to Korvane Service..."));
  StartTools(options);
}

void TMainForm::StartTools(const TStartOptions& options) {
  if (options.ToolsProgram.empty() || TSingleInstance::IsHeld(options.ToolsLockName)) {
    return;
  }
  if (!RunProgram(options.ToolsProgram, {}, false)) {
    AddLogLine(QStringLiteral("Starting the tray notifier failed: ") +
               QString::fromStdString(options.ToolsProgram));
  }
}

// ---- Client events --------------------------------------------------------------------

void TMainForm::ServiceIdentified() {
  identified_ = true;
  ui_->LogoImage->setPixmap(QPixmap(QStringLiteral(":/APP_LOGO0")));
  ShowStatus(QStringLiteral("Connection to Korvane Service established"));
  ui_->LoginMainMenu->setEnabled(true);
  ui_->NewPopupMenu->setEnabled(true);
}

void TMainForm::ServiceLost() {
  identified_ = false;
  ui_->LogoImage->setPixmap(QPixmap(QStringLiteral(":/APP_LOGO1")));
  ShowStatus(QStringLiteral("Lost connection to Korvane Service"));
  ui_->LoginMainMenu->setEnabled(false);
  loggedIn_ = false;
  autoLogin_ = false;
  // A login asked for on the lost connection must not act on the next one.
  pendingAction_ = nullptr;
  choiceAfterLogin_ = 0;
  // No rule list is coming any more: a wait dialog would never be closed.
  CloseWait();
  if (dialogs_.RuleEditor != nullptr) {
    dialogs_.RuleEditor->ConnectionLost();
  }
}

void TMainForm::ServiceUnreachable() {
  // Only a connection that never came up; a lost one reports through ServiceLost.
  if (identified_ || client_->IsConnected()) {
    return;
  }
  ui_->LogoImage->setPixmap(QPixmap(QStringLiteral(":/APP_LOGO1")));
  ShowStatus(QStringLiteral("Connecting to Korvane Service failed"));
}

void TMainForm::LoginResult(int result, int state) {
  if (result == 0 && state == csOperator) {
    // The operator's password opens nothing that this window does.
    pendingAction_ = nullptr;
    ShowStatus(QStringLiteral("Operator Mode"));
    if (!autoLogin_) {
      Post([this] {
        QMessageBox::information(
            this, kTitle,
            QStringLiteral("Logged in as operator!\n\nThe operator password does not allow "
                           "changing rules or settings. Log in with the administrator password."));
      });
    }
  } else if (result == 0) {
    if (pendingAction_) {
      Post(std::exchange(pendingAction_, nullptr));
    }
    ShowStatus(QStringLiteral("Admin Mode"));
    loggedIn_ = true;
    ui_->LoginMainMenu->setEnabled(false);
  } else if (!autoLogin_) {
    Post([this, result] { ShowLoginFailure(result); });
  }
  autoLogin_ = false;
  if (const int choice = std::exchange(choiceAfterLogin_, 0); choice != 0) {
    Post([this, choice] { NewRule(choice); });
  }
}

void TMainForm::DataReceived(int dataCode, int value, const QByteArray& body) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.constData());
  const int length = static_cast<int>(body.size());
  switch (dataCode) {
    case dcRuleAdd: {
      int result = 0;
      auto rule = std::make_unique<TRule>(nullptr, bytes, length, result);
      if (result > 0) {
        rules_->Append(std::move(rule));
        ui_->BaloonPanel->hide();
      } else {
        AddLogLine(QStringLiteral("TRule constructor failed"));
      }
      break;
    }
    case dcRuleChange:
      rules_->Change(value, bytes, length);
      break;
    case dcRuleRemove:
      rules_->Remove(value);
      ui_->BaloonPanel->setVisible(rules_->Empty());
      break;
    case dcSyncState:
      if ((value & 0xFF) == 1) {
        Post([this] { SyncStarted(); });
      } else if ((value & 0xFF) == 2) {
        SyncComplete();
      }
      break;
    case dcGlobal:
      global_.ReadBinary(bytes, length);
      if (chooserActive_ && rules_->Empty() && !settingsReceived_) {
        snmpCheckPending_ = true;  // the chooser comes first
      } else {
        Post([this] { CheckSnmpReceiver(); });
      }
      ShowPingState(global_.RefPingState);
      settingsReceived_ = true;
      break;
    case dcTest: {
      TTestRespData answer;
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
    default:
      break;
  }
}

void TMainForm::SyncComplete() {
  Post([this] { CloseWait(); });
  client_->SendData(dcGlobal, 0, nullptr, nullptr, 0);
  if (rules_->Empty()) {
    chooserActive_ = true;
    Post([this] { ShowChooser(); });
  }
  if (!loggedIn_) {
    autoLogin_ = true;
    client_->Login(build::kDefaultPassword);
  }
}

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

void TMainForm::AddLogLine(const QString& text) {
  const QString line =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
      QStringLiteral(": ") + text;
  logForm_->AddLine(line);
  AppendLogLine(*ui_->LogListBox, line);
}

// ---- Queued work ------------------------------------------------------------------------

void TMainForm::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TMainForm::SyncStarted() {
  ShowWait(QStringLiteral("Rule list is initializing..."));
}

void TMainForm::ShowWait(const QString& text) {
  if (waitForm_ != nullptr) {
    waitForm_->SetText(text);
    return;
  }
  waitForm_ = new TWaitForm(this);  // frees itself when closed
  waitForm_->setObjectName(QStringLiteral("WaitForm"));
  waitForm_->SetText(text);
  waitForm_->exec();
}

void TMainForm::CloseWait() {
  if (waitForm_ != nullptr) {
    TWaitForm* open = waitForm_;
    waitForm_ = nullptr;
    open->AllowClose();
    open->close();
  }
}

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

void TMainForm::CheckSnmpReceiver() {
  const QString port = PortText(global_.SnmpPort);
  const QString occupied =
      QStringLiteral("\n\nProbably another application already occupies UDP port ") + port +
      QStringLiteral(".");
  if (global_.SnmpState < 0) {
    QMessageBox::critical(this, kTitle,
                          QStringLiteral("Starting SNMP traps receiver failed!") + occupied);
    GlobalSettingsMainMenuClick();
  } else if (global_.SnmpState == 0) {
    QMessageBox::critical(this, kTitle,
                          QStringLiteral("SNMP traps receiver is not running!") + occupied);
    GlobalSettingsMainMenuClick();
  }
  if (global_.SnmpState > 0) {
    ShowStatus(QStringLiteral("SNMP traps receiver is running on port ") + port);
  } else {
    const QString status = QStringLiteral("SNMP traps receiver is NOT running on port ") + port;
    ShowStatus(status);
    AddLogLine(status);
  }
}

void TMainForm::ShowChooser() {
  TBannerForm chooser(this);
  chooser.setObjectName(QStringLiteral("BannerForm"));
  chooser.exec();
  chooserActive_ = false;
  ui_->BaloonPanel->setVisible(rules_->Empty());
  if (snmpCheckPending_) {
    snmpCheckPending_ = false;
    Post([this] { CheckSnmpReceiver(); });
  }
  if (const int choice = chooser.Choice(); choice >= 1 && choice <= 3) {
    if (autoLogin_) {
      choiceAfterLogin_ = choice;  // a quick choice waits for the automatic login's answer
    } else {
      Post([this, choice] { NewRule(choice); });
    }
  }
}

// ---- Login --------------------------------------------------------------------------------

bool TMainForm::EnsureLogin(std::function<void()> repeat) {
  if (loggedIn_) {
    return true;
  }
  TPasswdForm login(this);
  login.setObjectName(QStringLiteral("PasswdForm"));
  // Also after Cancel: a later login through the menu replaces it.
  pendingAction_ = std::move(repeat);
  if (login.exec() == QDialog::Accepted) {
    client_->Login(login.Password().toStdString());
  }
  return false;
}

void TMainForm::LoginMainMenuClick() {
  EnsureLogin(nullptr);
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
  TRule rule(nullptr);
  if (dialogs_.RuleEditor->Edit(rule, preset)) {
    SendRecord(dcRuleAdd, 0, rule);
  }
}

void TMainForm::EditClick() {
  const TRule* selected = rules_->RuleAt(SelectedRow());
  if (selected == nullptr || !EnsureLogin([this] { EditClick(); }) ||
      dialogs_.RuleEditor == nullptr) {
    return;
  }
  // The editor works on a copy: the list keeps what the service announced.
  std::vector<uint8_t> buffer(kRecordBufferSize);
  const int written = selected->WriteBinary(buffer.data(), kRecordBufferSize);
  if (written <= 0) {
    return;
  }
  int result = 0;
  TRule copy(nullptr, buffer.data(), written, result);
  if (result <= 0) {
    return;
  }
  const int32_t id = selected->ID;
  if (dialogs_.RuleEditor->Edit(copy, 0)) {
    SendRecord(dcRuleChange, id, copy);
  }
}

void TMainForm::RemoveClick() {
  const TRule* selected = rules_->RuleAt(SelectedRow());
  if (selected == nullptr || !EnsureLogin([this] { RemoveClick(); })) {
    return;
  }
  const int32_t id = selected->ID;
  if (QMessageBox::question(this, kTitle, QStringLiteral("Are you sure to remove this rule?"),
                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    client_->SendData(dcRuleRemove, id, nullptr, nullptr, 0);
  }
}

void TMainForm::GlobalSettingsMainMenuClick() {
  if (EnsureLogin([this] { GlobalSettingsMainMenuClick(); })) {
    ShowGlobalSettings(1);  // the SNMP traps page
  }
}

void TMainForm::ShowGlobalSettings(int page) {
  if (dialogs_.GlobalSettings == nullptr) {
    return;
  }
  // The window's own settings change only when the service sends new ones.
  if (const auto copy = EditGlobalSettings(*dialogs_.GlobalSettings, global_, page)) {
    SendRecord(dcGlobalSet, 0, *copy);
  }
}

bool TMainForm::SendToService(int32_t dataCode, const TPersist& record) {
  return SendRecord(dataCode, 0, record);
}

bool TMainForm::SendRecord(int32_t dataCode, int32_t value, const TPersist& record) {
  std::vector<uint8_t> buffer(kRecordBufferSize);
  const int written = record.WriteBinary(buffer.data(), kRecordBufferSize);
  return written > 0 && client_->SendData(dataCode, value, nullptr, buffer.data(),
                                          static_cast<size_t>(written)) >= 0;
}

void TMainForm::RemoteMainMenuClick() {
  if (dialogs_.Connection == nullptr) {
    return;
  }
  TConnectionChooser::TTarget target{client_->Address(), client_->Port()};
  if (!dialogs_.Connection->Choose(target)) {
    return;
  }
  client_->Disconnect();
  rules_->Clear();
  ui_->BaloonPanel->hide();
  client_->SetAddress(target.Address);
  client_->SetPort(target.Port);
  client_->Connect();
  ShowStatus(QStringLiteral("Connecting to Korvane Service..."));
}

// ---- Windows and the list -----------------------------------------------------------------

void TMainForm::LogBitBtnClick() {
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

void TMainForm::ListContextMenu(const QPoint& at) {
  const QModelIndex under = ui_->ListBox->indexAt(at);
  if (under.isValid()) {
    ui_->ListBox->setCurrentIndex(under);
  }
  UpdateMenus();
  listMenu_->popup(ui_->ListBox->viewport()->mapToGlobal(at));
}

void TMainForm::UpdateMenus() {
  const bool selected = SelectedRow() >= 0;
  for (QAction* item :
       {ui_->RemoveMainMenu, ui_->EditMainMenu, ui_->RemovePopupMenu, ui_->EditPopupMenu}) {
    item->setEnabled(selected);
  }
  ui_->NewMainMenu->setEnabled(true);
  ui_->NewPopupMenu->setEnabled(true);
}

int TMainForm::SelectedRow() const {
  const QModelIndexList selected = ui_->ListBox->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  logForm_->hide();
  QMainWindow::closeEvent(event);
}

}  // namespace korvane
