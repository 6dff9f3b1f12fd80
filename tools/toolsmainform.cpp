/*
 * The tray's pop-up window and its notification-area icon, both driven by the control client's
 * callbacks. ClientData routes what the service sends: events and alarm records go into the event
 * list model, sound and program requests go to the player and RunProgram, and acknowledgement
 * results go to the log. The selected row feeds the detail labels and the acknowledge button.
 * Acknowledging an alarm builds a request, logs in first when needed and sends the request once
 * the login answer arrives; loggedIn_, loggingIn_, pendingAck_ and releaseLogin_ carry that state
 * across calls, and SetConnected resets it. Closing only hides the window unless the quit item has
 * set exiting_.
 */
#include "toolsmainform.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "alarm.h"
#include "alarmack.h"
#include "alarmresult.h"
#include "controlclient.h"
#include "controlprotocol.h"
#include "desktopnotifier.h"
#include "eventdetails.h"
#include "eventlistmodel.h"
#include "eventrowdelegate.h"
#include "execdata.h"
#include "logform.h"
#include "ruledata.h"
#include "runprogram.h"
#include "sharpimage.h"
#include "soundplayer.h"
#include "trayackform.h"
#include "ui_toolsmainform.h"

namespace korvane {
namespace {

const QColor kAlarmRed(Qt::red);

constexpr char kTip[] = "Korvane Systray";
constexpr char kBoxTitle[] = "Korvane";

// The notification-area icon; with `waiting` unacknowledged alarms, a red badge with their
// number in its lower right corner.
QIcon TrayIconImage(bool connected, int waiting = 0) {
  const QIcon plain(connected ? QStringLiteral(":/tray/APP_ICON0.svg")
                              : QStringLiteral(":/tray/APP_ICON1.svg"));
  if (waiting <= 0) {
    return plain;
  }
  constexpr int kSize = 64;
  // The badge is painted over the plain icon's 64-pixel image, and the result becomes a new icon.
  QPixmap image = plain.pixmap(kSize, kSize);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The badge starts at about 24.3 pixels and is about 39.7 wide, so it reaches the image's lower
  // right edge at 64.
  const QRectF badge(kSize * 0.38, kSize * 0.38, kSize * 0.62, kSize * 0.62);
  painter.setBrush(QColor(0xD0, 0x00, 0x00));
  painter.setPen(QPen(Qt::white, 3));
  painter.drawEllipse(badge);
  QFont font = painter.font();
  font.setBold(true);
  // Two-digit numbers get the smaller font so they fit. For example, 5 is drawn 21 pixels high, 12
  // is 16 pixels high, and 150 is shown as "99+".
  font.setPixelSize(waiting > 9 ? kSize / 4 : kSize / 3);
  painter.setFont(font);
  painter.drawText(badge, Qt::AlignCenter,
                   waiting > 99 ? QStringLiteral("99+") : QString::number(waiting));
  painter.end();
  return QIcon(image);
}

// At the window's pixel density, so that the logo stays sharp on any screen.
QPixmap LogoImage(bool connected, qreal devicePixelRatio) {
  return SharpPixmap(
      connected ? QStringLiteral(":/tray/APP_LOGO0.svg") : QStringLiteral(":/tray/APP_LOGO1.svg"),
      QSize(96, 96), devicePixelRatio);
}

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

// The body of dcPlaySound: a path and its terminating zero.
QString PathOf(const uint8_t* body, size_t length) {
  const auto* text = reinterpret_cast<const char*>(body);
  // The path ends at the first zero byte, or at `length` when the body has none, and bytes after
  // the zero are ignored. An empty body gives an empty path, which the player reports as not
  // played.
  const size_t end = static_cast<size_t>(std::find(text, text + length, '\0') - text);
  return QString::fromUtf8(text, static_cast<qsizetype>(end));
}

}  // namespace

TToolsMainForm::TToolsMainForm(const TClientSettings& connection,
                               std::unique_ptr<TStartType> startType, QString clientProgram,
                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      ui_(std::make_unique<Ui::TToolsMainForm>()),
      logForm_(std::make_unique<TLogForm>()),
      startType_(std::move(startType)),
      clientProgram_(std::move(clientProgram)),
      events_(new TEventListModel(this)),
      client_(new TControlClient(this)),
      connectTimer_(new QTimer(this)),
      popupMenu_(new QMenu(this)),
      trayIcon_(new QSystemTrayIcon(this)),
      sounds_(new TSoundPlayer(this)) {
  // The form's widgets must exist before anything below styles them or connects to them.
  ui_->setupUi(this);
  setWindowIcon(TrayIconImage(true));

  SetBackground(ui_->NamePanel, kAlarmRed);
  SetBackground(ui_->RedBar, kAlarmRed);
  QFont bold = ui_->NamePanel->font();
  bold.setBold(true);
  for (QLabel* label : {ui_->RuleTitle, ui_->NamePanelCaption}) {
    label->setFont(bold);
    SetTextColor(label, Qt::white);
  }
  QFont link = ui_->AddrLabel->font();
  link.setUnderline(true);
  ui_->AddrLabel->setFont(link);
  SetTextColor(ui_->AddrLabel, Qt::blue);
  // Clicks on the address label arrive through eventFilter, which opens the address.
  ui_->AddrLabel->installEventFilter(this);

  ui_->TrapListBox->setModel(events_);
  ui_->TrapListBox->setItemDelegate(new TEventRowDelegate(*events_, ui_->TrapListBox));
  // A change of the current row refreshes both the detail labels and the acknowledge button.
  connect(ui_->TrapListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            ShowDetails(current.row());
            UpdateAckButton();
          });
  // Both the badge and the button depend on the unacknowledged alarms, so both follow the model's
  // signal.
  connect(events_, &TEventListModel::AlarmsChanged, this, &TToolsMainForm::ShowAlarmCount);
  connect(events_, &TEventListModel::AlarmsChanged, this, &TToolsMainForm::UpdateAckButton);
  connect(ui_->AckBitBtn, &QPushButton::clicked, this, &TToolsMainForm::AcknowledgeClick);
  connect(ui_->AckRowMenu, &QAction::triggered, this, &TToolsMainForm::AcknowledgeClick);
  auto* rowMenu = new QMenu(this);
  rowMenu->setObjectName(QStringLiteral("RowMenu"));
  rowMenu->addAction(ui_->AckRowMenu);
  // Right-clicking outside every row opens nothing. Making the clicked row current first matters
  // because AcknowledgeClick acts on the current row.
  connect(ui_->TrapListBox, &QWidget::customContextMenuRequested, this,
          [this, rowMenu](const QPoint& at) {
            const QModelIndex row = ui_->TrapListBox->indexAt(at);
            if (!row.isValid()) {
              return;
            }
            ui_->TrapListBox->setCurrentIndex(row);
            rowMenu->popup(ui_->TrapListBox->viewport()->mapToGlobal(at));
          });

  connect(ui_->LogBitBtn, &QPushButton::clicked, logForm_.get(), &QWidget::show);
  connect(ui_->ShowConfigBitBtn, &QPushButton::clicked, this,
          &TToolsMainForm::ShowConfigBitBtnClick);
  connect(ui_->HideBitBtn, &QPushButton::clicked, this, &TToolsMainForm::HidePopup);
  connect(ui_->ClearBitBtn, &QPushButton::clicked, this, &TToolsMainForm::ClearBitBtnClick);
  // The hide button is the window's cancel button.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &TToolsMainForm::HidePopup);

  connectTimer_->setObjectName(QStringLiteral("ConnectTimer"));
  connectTimer_->setInterval(kConnectIntervalMs);
  // The timer runs only while disconnected: SetConnected(false) starts it and identification stops
  // it, so a failed connection is retried every kConnectIntervalMs.
  connect(connectTimer_, &QTimer::timeout, client_, [this] { client_->Connect(); });

  // The window is laid out for its design size; larger only when the fonts need it.
  setFixedSize(sizeHint().expandedTo(QSize(585, 364)));
  // Row -1 has no record, so the labels show their empty state until the first event.
  ShowDetails(-1);

  CreateTrayIcon();
  // The callbacks are attached before the first Connect, so no answer from the service can arrive
  // unhandled.
  AttachClient();
  SetConnected(false);  // also starts the retries
  // The connection the configuration client's connection dialog stored, read once at start.
  client_->SetAddress(QString::fromStdString(connection.Address));
  client_->SetPort(connection.Port);
  client_->SetSocketPath(QString::fromStdString(connection.Socket));
  // The first attempt is made at once instead of waiting one retry interval.
  client_->Connect();
  QueryStartType();
}

TToolsMainForm::~TToolsMainForm() {
  // The client's handlers point into this window, which is going away.
  client_->OnLog = nullptr;
  client_->OnIdentified = nullptr;
  client_->OnDisconnect = nullptr;
  client_->OnData = nullptr;
  client_->OnAuthResult = nullptr;
  // Removes the icon from the notification area when the window goes.
  trayIcon_->hide();
}

void TToolsMainForm::CreateTrayIcon() {
  popupMenu_->setObjectName(QStringLiteral("PopupMenu"));
  popupMenu_->addAction(ui_->ShowPopupMenu);
  popupMenu_->addAction(ui_->OpenConfigPopupMenu);
  popupMenu_->addAction(ui_->LogfilePopupMenu);
  popupMenu_->addSeparator();
  popupMenu_->addAction(ui_->PopupMenuStartOnSturtup);
  popupMenu_->addSeparator();
  popupMenu_->addAction(ui_->CancelPopupMenu);  // choosing it only closes the menu
  popupMenu_->addAction(ui_->QuitPopupMenu);
  connect(ui_->ShowPopupMenu, &QAction::triggered, this, [this] {
    // Queued, so the window is shown and activated after the menu's action has returned.
    QMetaObject::invokeMethod(this, &TToolsMainForm::ShowPopup, Qt::QueuedConnection);
  });
  connect(ui_->OpenConfigPopupMenu, &QAction::triggered, this,
          [this] { OpenConfigurationClient(0); });
  connect(ui_->LogfilePopupMenu, &QAction::triggered, logForm_.get(), &QWidget::show);
  connect(ui_->PopupMenuStartOnSturtup, &QAction::triggered, this,
          &TToolsMainForm::PopupMenuStartOnSturtupClick);
  connect(ui_->QuitPopupMenu, &QAction::triggered, this, [this] {
    // Set before close so that closeEvent accepts the close instead of only hiding; ExitRequested
    // then ends the application.
    exiting_ = true;
    close();
    emit ExitRequested();
  });

  trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
  trayIcon_->setContextMenu(popupMenu_);
  // The icon starts as disconnected; SetConnected sets the real state in the constructor.
  trayIcon_->setIcon(TrayIconImage(false));
  trayIcon_->setToolTip(QString::fromLatin1(kTip));
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &TToolsMainForm::TrayIconActivated);
  trayIcon_->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // The program stays useful without one: every event still brings up this window.
    AddLogLine(QStringLiteral(
        "Tray: This desktop has no notification area; the popup window shows every event"));
  }
}

void TToolsMainForm::AttachClient() {
  client_->OnLog = [this](const std::string& text) { AddLogLine(QString::fromStdString(text)); };
  client_->OnIdentified = [this](const std::string&) { SetConnected(true); };
  client_->OnDisconnect = [this] { SetConnected(false); };
  client_->OnData = [this](int32_t dataCode, int32_t value, const uint8_t* body, size_t length) {
    ClientData(dataCode, value, body, length);
  };
  client_->OnAuthResult = [this](int32_t result, int32_t state) { LoginAnswered(result, state); };
}

void TToolsMainForm::SetConnected(bool connected) {
  // Called with true when the service has identified itself and with false when the connection
  // ends.
  connected_ = connected;
  // A login lasts as long as its connection.
  loggedIn_ = false;
  loggingIn_ = false;
  releaseLogin_ = false;
  ui_->LogoImage->setPixmap(LogoImage(connected, devicePixelRatioF()));
  if (connected) {
    connectTimer_->stop();
    // The alarms that wait for someone since before the tray started (or reconnected).
    client_->SendData(dcAlarmList, 0, nullptr, nullptr, 0);
  } else {
    connectTimer_->start();
    // A request that was waiting for a login can no longer be sent, because the login belonged to
    // the lost connection.
    if (pendingAck_) {
      pendingAck_.reset();
      AddLogLine(QStringLiteral("Acknowledging failed: the connection to the service was lost"));
    }
  }
  ShowAlarmCount();
}

void TToolsMainForm::ShowAlarmCount() {
  const int waiting = events_->UnacknowledgedCount();
  trayIcon_->setIcon(TrayIconImage(connected_, waiting));
  // For example, a connected tray with 3 waiting alarms shows "Korvane Systray - " followed by the
  // address, and "3 unacknowledged alarms" on a second line.
  QString tip = connected_ ? QStringLiteral("%1 - %2").arg(QLatin1String(kTip), client_->Address())
                           : QStringLiteral("%1 - DISCONNECTED").arg(QLatin1String(kTip));
  if (waiting > 0) {
    tip += waiting == 1 ? QStringLiteral("\n1 unacknowledged alarm")
                        : QStringLiteral("\n%1 unacknowledged alarms").arg(waiting);
  }
  trayIcon_->setToolTip(tip);
}

void TToolsMainForm::AddLogLine(const QString& text) {
  // Each log line starts with the local date in the short format and a 24-hour time with seconds.
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  logForm_->AddLine(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(now.time(), QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") +
                    text);
}

void TToolsMainForm::ClientData(int32_t dataCode, int32_t value, const uint8_t* body,
                                size_t length) {
  // The rule list, states and values that every connection receives are not for the tray.
  switch (dataCode) {
    case dcEvent:
      EventReceived(value, body, length);  // the value is the rule's number
      break;
    case dcPlaySound:
      PlaySoundRequested(body, length);
      break;
    case dcRunProgram:
      RunProgramRequested(body, length);
      break;
    case dcAlarmListed:
      // Alarms from the list sent after connecting count as not pushed, and so raise no desktop
      // notification.
      AlarmReceived(body, length, false);
      break;
    case dcAlarmChanged:
      AlarmReceived(body, length, true);
      break;
    case dcAlarmResult:
      AlarmResultReceived(body, length);
      break;
    default:
      break;
  }
}

void TToolsMainForm::EventReceived(int32_t ruleId, const uint8_t* body, size_t length) {
  auto event = std::make_unique<TRuleData>(0, 0);
  // A body that does not decode adds no row and shows nothing.
  if (event->ReadBinary(body, static_cast<int>(length)) <= 0) {
    return;
  }
  // Read before the record moves into the model.
  const bool alarm = event->State == "alarm";
  const int row = events_->Append(std::move(event), ruleId);
  // Append may return the row of an existing alarm rather than a new last row; either way the row
  // becomes the current one.
  ui_->TrapListBox->setCurrentIndex(events_->index(row));
  // Called directly because setCurrentIndex on a row that is already current emits no
  // currentChanged, and that row's record may just have changed.
  ShowDetails(row);
  // Shown from the event loop, not inside the socket's event, in the corner and without the
  // focus: an event (a test action, say) must not cover or take the window the user works in.
  // Only an alarm brings it above the other windows.
  QMetaObject::invokeMethod(
      this,
      [this, alarm] {
        ShowEventPopup();
        if (alarm) {
          raise();
        }
      },
      Qt::QueuedConnection);
}

void TToolsMainForm::AlarmReceived(const uint8_t* body, size_t length, bool pushed) {
  TAlarm alarm;
  // An alarm record that does not decode changes nothing.
  if (alarm.ReadBinary(body, static_cast<int>(length)) < 0) {
    return;
  }
  const int current = ui_->TrapListBox->currentIndex().row();
  const int row = events_->UpdateAlarm(alarm);
  // UpdateAlarm returns -1 when the alarm has no row. The labels are refreshed only when the
  // changed row is the one on view.
  if (row >= 0 && row == current) {
    ShowDetails(row);
  }
  // The table listed after a (re)connection notifies nothing: only what happens now does.
  if (notifier_ != nullptr && pushed) {
    NotifyDesktop(alarm);
  }
}

void TToolsMainForm::SetNotifier(std::unique_ptr<TDesktopNotifier> notifier) {
  notifier_ = std::move(notifier);
  // Queued, so the acknowledgement dialog opens from the event loop and not inside the notifier's
  // signal.
  if (notifier_ != nullptr) {
    connect(notifier_.get(), &TDesktopNotifier::AcknowledgeRequested, this,
            &TToolsMainForm::AcknowledgeFromNotification, Qt::QueuedConnection);
  }
}

void TToolsMainForm::NotifyDesktop(const TAlarm& alarm) {
  // Once an alarm is acknowledged or removed, its desktop notification with the same ID is closed.
  if (alarm.IsAcknowledged() || alarm.Transition == alRemoved) {
    notifier_->Close(alarm.ID);
    return;
  }
  if (alarm.Transition != alRaised) {
    return;  // a repeat or a clear does not pop up again
  }
  const QString device =
      QString::fromStdString(alarm.DeviceName.empty() ? alarm.IP : alarm.DeviceName);
  const QString value =
      QString::fromStdString(alarm.Unit.empty() ? alarm.Value : alarm.Value + " " + alarm.Unit);
  notifier_->Notify(
      alarm.ID, QStringLiteral("Alarm: %1").arg(QString::fromStdString(alarm.RuleName)),
      QStringLiteral("%1 = %2 on %3").arg(QString::fromStdString(alarm.Source), value, device));
}

void TToolsMainForm::AcknowledgeFromNotification(int32_t alarmId) {
  const int row = events_->RowOfAlarm(alarmId);
  // An alarm the list no longer has cannot be acknowledged from its notification.
  if (row < 0) {
    return;
  }
  // AcknowledgeClick acts on the current row, so the alarm's row is selected first.
  ui_->TrapListBox->setCurrentIndex(events_->index(row));
  ShowPopup();  // the user asked for it: the window may take the focus
  AcknowledgeClick();
}

void TToolsMainForm::AlarmResultReceived(const uint8_t* body, size_t length) {
  TAlarmResult result;
  if (result.ReadBinary(body, static_cast<int>(length)) < 0) {
    return;
  }
  const QString text = QString::fromStdString(result.Text);
  AddLogLine(text);
  // Reads and clears the flag in one step, so only the first result after an administrator login
  // reconnects.
  if (std::exchange(releaseLogin_, false)) {
    // A new connection, without the administrator's login (from the event loop: this runs
    // inside the socket's event).
    QMetaObject::invokeMethod(
        this,
        [this] {
          client_->Disconnect();
          client_->Connect();
        },
        Qt::QueuedConnection);
  }
  // Any code other than arDone also warns the user. The warning is queued because a message box
  // runs its own event loop.
  if (result.Code != arDone) {
    QMetaObject::invokeMethod(
        this, [this, text] { ShowWarning(text); }, Qt::QueuedConnection);
  }
}

void TToolsMainForm::PlaySoundRequested(const uint8_t* body, size_t length) {
  const QString path = PathOf(body, length);
  // The client may be gone when the sound has loaded; the player belongs to this window.
  sounds_->Play(path, [this, path](bool played) {
    // The outcome goes back to the service as a text line in both cases.
    const std::string name = path.toStdString();
    client_->SendText(played ? "Sound '" + name + "' played successfully"
                             : "Playing sound '" + name + "' failed");
  });
}

void TToolsMainForm::RunProgramRequested(const uint8_t* body, size_t length) {
  TExecData request("", "");
  if (request.ReadBinary(body, static_cast<int>(length)) <= 0) {
    return;
  }
  const bool started = RunProgram(request.Cmd, request.Params, false);
  // The launch's outcome is reported to the service, just as for sounds.
  client_->SendText(started ? "Program '" + request.Cmd + "' launched successfully"
                            : "Executing program '" + request.Cmd + "' failed");
}

void TToolsMainForm::ShowDetails(int row) {
  // With no such row Event gives null, and the details then hold the kNone texts that the address
  // check below relies on.
  const TEventDetails details = TEventDetails::Of(events_->Event(row));
  ui_->NamePanelCaption->setText(details.RuleName);
  ui_->TimeLabel->setText(details.Time);
  ui_->DevLabel->setText(details.Device);
  ui_->AddrLabel->setText(details.Address);
  ui_->NameLabel->setText(details.SourceName);
  ui_->ValueLabel->setText(details.Value);
  ui_->AlarmLabel->setText(details.Status);
  SetTextColor(ui_->AlarmLabel,
               details.Alarm ? kAlarmRed : ui_->ValueLabel->palette().color(QPalette::WindowText));
  const bool isLink = details.Address != QLatin1String(TEventDetails::kNone);
  ui_->AddrLabel->setCursor(isLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TToolsMainForm::UpdateAckButton() {
  const TAlarm* alarm = events_->Alarm(ui_->TrapListBox->currentIndex().row());
  // Only an alarm that is still unacknowledged can be answered; plain events and acknowledged
  // alarms disable both controls.
  const bool answerable = alarm != nullptr && !alarm->IsAcknowledged();
  ui_->AckBitBtn->setEnabled(answerable);
  ui_->AckRowMenu->setEnabled(answerable);
}

void TToolsMainForm::AcknowledgeClick() {
  const TAlarm* alarm = events_->Alarm(ui_->TrapListBox->currentIndex().row());
  // The same test as the button's, because the notification path calls this without going through
  // the button.
  if (alarm == nullptr || alarm->IsAcknowledged()) {
    return;
  }
  if (!connected_) {
    ShowWarning(QStringLiteral("Not connected to Korvane Service."));
    return;
  }
  // The id and the text are taken before the dialog, because its event loop can run alarm updates
  // that change the model's rows.
  const int32_t id = alarm->ID;
  const QString about =
      QStringLiteral("Acknowledge alarm %1: %2, %3 on %4")
          .arg(id)
          .arg(QString::fromStdString(alarm->RuleName), QString::fromStdString(alarm->Source),
               QString::fromStdString(alarm->DeviceName.empty() ? alarm->IP : alarm->DeviceName));
  // The last argument is true only when no operator password is stored and no login is active.
  TTrayAckForm form(this, about, operatorPassword_.empty() && !loggedIn_);
  if (form.exec() != QDialog::Accepted) {
    return;
  }
  // An empty password field keeps the stored password.
  if (!form.Password().isEmpty()) {
    operatorPassword_ = form.Password().toStdString();
  }
  TAlarmAck request;
  request.Ids = {id};
  request.Comment = form.Comment().toStdString();
  request.UntilClear = 1;
  // The request waits as bytes until a login lets it through; a newer click replaces one still
  // waiting.
  pendingAck_ = request.Bytes();
  if (loggedIn_) {
    SendPendingAck();
  } else if (!loggingIn_) {
    loggingIn_ = client_->Login(operatorPassword_);
    // Login returns false when it cannot ask, and the request is then dropped.
    if (!loggingIn_) {
      pendingAck_.reset();
      ShowWarning(QStringLiteral("Not connected to Korvane Service."));
    }
  }
}

void TToolsMainForm::LoginAnswered(int32_t result, int32_t state) {
  loggingIn_ = false;
  // A refused login drops the waiting request. Result 2 means another client holds the login, and
  // any other non-zero result means the password was wrong.
  if (result != 0) {
    // A wrong password is asked for again next time.
    operatorPassword_.clear();
    pendingAck_.reset();
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          ShowWarning(result == 2 ? QStringLiteral("Another client is already logged!")
                                  : QStringLiteral("Login failed!\n\nPlease, check the operator "
                                                   "password and try it again."));
        },
        Qt::QueuedConnection);
    return;
  }
  loggedIn_ = true;
  SendPendingAck();
  if (state == csAuthorized) {
    // The administrator's login is for one connection only and belongs to the configuration
    // client: the tray gives it back once the service has answered the acknowledgement, and
    // keeps no administrator password.
    operatorPassword_.clear();
    // AlarmResultReceived uses this flag to reconnect once the service has answered.
    releaseLogin_ = true;
    AddLogLine(QStringLiteral(
        "Tray: that was the administrator password; the tray keeps only the operator's"));
  }
}

void TToolsMainForm::SendPendingAck() {
  if (!pendingAck_) {
    return;
  }
  // Moved out and reset before sending, so a second call finds nothing and sends nothing twice.
  const std::vector<uint8_t> record = std::move(*pendingAck_);
  pendingAck_.reset();
  // Each request carries a new tag from the counter; a negative result means the data was not
  // sent.
  if (client_->SendData(dcAlarmAck, ++ackTag_, nullptr, record.data(), record.size()) < 0) {
    AddLogLine(QStringLiteral("Acknowledging failed: the request could not be sent"));
  }
}

void TToolsMainForm::ShowWarning(const QString& text) {
  QMessageBox::warning(this, QString::fromLatin1(kBoxTitle), text);
}

void TToolsMainForm::ClearBitBtnClick() {
  // The alarms nobody has acknowledged stay.
  events_->Clear();
  // After Clear the selection may point elsewhere or nowhere, so the details and the button follow
  // the current row again.
  ShowDetails(ui_->TrapListBox->currentIndex().row());
  UpdateAckButton();
  HidePopup();
}

void TToolsMainForm::ShowConfigBitBtnClick() {
  // The client opens on the rule of the event in view.
  const int32_t ruleId = events_->RuleId(ui_->TrapListBox->currentIndex().row());
  HidePopup();
  OpenConfigurationClient(ruleId);
}

void TToolsMainForm::OpenConfigurationClient(int32_t ruleId) {
  // For example, rule 7 gives "--show-rule 7", and rule 0 gives no arguments at all.
  const std::string arguments = ruleId > 0 ? "--show-rule " + std::to_string(ruleId) : "";
  if (!RunProgram(clientProgram_.toStdString(), arguments, false)) {
    AddLogLine(QStringLiteral("Executing program '%1' failed").arg(clientProgram_));
  }
}

void TToolsMainForm::AddrLabelClick() {
  const QString address = ui_->AddrLabel->text();
  if (address == QLatin1String(TEventDetails::kNone)) {
    return;
  }
  // Only a host goes into the URL: whatever else the text holds cannot change the request.
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  // In strict mode, text that is not a valid host leaves the URL invalid, so the check below opens
  // nothing.
  url.setHost(address, QUrl::StrictMode);
  url.setPath(QStringLiteral("/"));
  if (url.isValid() && !url.host().isEmpty()) {
    // No browser (no desktop) is not a fault: nothing opens.
    QDesktopServices::openUrl(url);
  }
}

void TToolsMainForm::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
  // Only a double click acts here; the menu comes from the icon's context menu.
  if (reason == QSystemTrayIcon::DoubleClick) {
    OpenConfigurationClient(0);
  }
}

void TToolsMainForm::ShowEventPopup() {
  if (!isVisible()) {
    // The lower right corner of the screen's free area, clear of the dialogs that open in
    // the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect free = screen->availableGeometry();
      // Before the first show the frame may not be known yet, so the size used is at least the
      // widget's own size.
      const QSize frame = frameGeometry().size().expandedTo(size());
      // For example, free.right() 1919, a frame 600 wide and kEdgeMargin 10 give x 1310. The
      // frame's right edge then lies at 1909, exactly 10 pixels inside the free area.
      move(free.right() - frame.width() - kEdgeMargin + 1,
           free.bottom() - frame.height() - kEdgeMargin + 1);
    }
    // The attribute is set only for this one show, so a later ShowPopup can still activate the
    // window.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

void TToolsMainForm::ShowPopup() {
  if (!isVisible()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // The window opens centred on the free area of the primary screen.
      move(screen->availableGeometry().center() - rect().center());
    }
  }
  show();
  // The user asked for the window, so it is restored from minimised, raised and given the focus.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

void TToolsMainForm::HidePopup() {
  // Cleared so that the next pop-up, which may never get the focus, is not hidden on a mere
  // activation change.
  wasActive_ = false;
  hide();
}

void TToolsMainForm::showEvent(QShowEvent* event) {
  // Showing the pop-up hides the log window.
  logForm_->hide();
  QWidget::showEvent(event);
}

void TToolsMainForm::closeEvent(QCloseEvent* event) {
  if (exiting_) {
    trayIcon_->hide();
    // On exit the log window closes as well.
    logForm_->close();
    event->accept();
    return;
  }
  // The close box only hides the pop-up: the program lives in the notification area.
  event->ignore();
  HidePopup();
}

void TToolsMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    // Hides once the user turns to another window, not when the window never got the
    // focus (a window manager may refuse it to a window that pops up by itself).
    if (isActiveWindow()) {
      wasActive_ = true;
    } else if (wasActive_ && isVisible()) {
      // Queued so that the hide does not run inside the activation event.
      QMetaObject::invokeMethod(this, &TToolsMainForm::HidePopup, Qt::QueuedConnection);
    }
  } else if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // Minimising hides the window instead. The minimised state is removed first, so the next show
    // does not come up minimised.
    QMetaObject::invokeMethod(
        this,
        [this] {
          setWindowState(windowState() & ~Qt::WindowMinimized);
          HidePopup();
        },
        Qt::QueuedConnection);
  }
}

bool TToolsMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->AddrLabel && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    AddrLabelClick();
    // The release is consumed so the label does nothing else with it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TToolsMainForm::QueryStartType() {
  // Unknown until the service manager answers, which it does later.
  ui_->PopupMenuStartOnSturtup->setEnabled(false);
  startType_->Query([this](TStartType::Kind kind) {
    // kUnknown gives an unticked item that is also disabled.
    ui_->PopupMenuStartOnSturtup->setChecked(kind == TStartType::kAutomatic);
    // Not installed, or a start type this item does not switch: nothing to offer.
    ui_->PopupMenuStartOnSturtup->setEnabled(kind != TStartType::kUnknown);
  });
}

void TToolsMainForm::PopupMenuStartOnSturtupClick(bool automatic) {
  // The tick follows the service, not the click: it changes only once the change is made.
  ui_->PopupMenuStartOnSturtup->setChecked(!automatic);
  // The item stays disabled while a change runs, so only one change is asked for at a time;
  // StartTypeChangeDone enables it again.
  ui_->PopupMenuStartOnSturtup->setEnabled(false);
  startType_->Change(automatic, [this](TStartType::Outcome outcome, const QString& message) {
    StartTypeChangeDone(outcome, message);
  });
}

void TToolsMainForm::StartTypeChangeDone(TStartType::Outcome outcome, const QString& message) {
  switch (outcome) {
    case TStartType::Outcome::Changed:
      // After a change the tick is taken from a fresh query instead of from the value that was
      // asked for.
      QueryStartType();
      QMessageBox::information(this, QString::fromLatin1(kBoxTitle),
                               QStringLiteral("Korvane service statup type has been successfully "
                                              "changed.\n\nThe settings will be applied after "
                                              "system reboot."));
      return;
    case TStartType::Outcome::NotAllowed:
      ui_->PopupMenuStartOnSturtup->setEnabled(true);
      QMessageBox::critical(this, QString::fromLatin1(kBoxTitle),
                            QStringLiteral("You are not allowed to change Korvane service statup "
                                           "type.\n\nPlease, run the tools as administrator and "
                                           "try it once again."));
      return;
    case TStartType::Outcome::Failed:
      ui_->PopupMenuStartOnSturtup->setEnabled(true);
      QMessageBox::critical(
          this, QString::fromLatin1(kBoxTitle),
          QStringLiteral("Korvane service startup type could not be changed.\n\n%1").arg(message));
      return;
  }
}

}  // namespace korvane
