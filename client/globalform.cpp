/*
 * Edits a copy of the global settings in a tabbed dialog. Edit fills every tab from the copy,
 * opens the page asked for and runs the dialog. It then copies the controls back whether or not
 * the user chose OK, and returns only whether OK was chosen. The outputs tab fills and collects
 * its own part, and accept holds OK back until the trap security settings read. Two buttons reach
 * outside the dialog: one starts the SMS gateway program, the other sends a testing SMS and
 * reports the device's answer.
 */
#include "globalform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <initializer_list>

#include "global.h"
#include "outputspage.h"
#include "runprogram.h"
#include "trapsecuritytext.h"
#include "ui_globalform.h"

namespace korvane {
namespace {

constexpr char kTestSmsText[] = "Velmar Korvane testing SMS";
// The SMS goes out on a worker thread and the window keeps responding, so the prompt warns
// only of the wait.
constexpr char kTestSmsPrompt[] =
    "Warning: This action could take a few seconds.\n\nTarged Number (e.g. +420777456789):";

QString FromText(const std::string& text) {
  return QString::fromStdString(text);
}

std::string ToText(const QLineEdit* edit) {
  return edit->text().toStdString();
}

// The port typed in `edit`, or `defaultPort` when the text is not a port number.
int32_t PortOr(const QLineEdit* edit, int32_t defaultPort) {
  bool ok = false;
  const int port = edit->text().trimmed().toInt(&ok);
  // E.g. " 8080 " reads as 8080, while "0", "70000", "abc" or an empty text fall back to
  // `defaultPort`.
  return ok && port >= 1 && port <= 65535 ? port : defaultPort;
}

QString TestSmsReport(const TSoapSmsOutcome& outcome) {
  // Any outcome other than Sent reports only its fault text; a Sent outcome carries the result
  // code and ID shown below.
  if (outcome.Kind != TSoapSmsOutcome::Sent) {
    return QStringLiteral("Sending SMS failed: %1").arg(FromText(outcome.Fault));
  }
  // The device queued nothing when it answers with result code 0.
  const QString format = outcome.Rslt == 0
                             ? QStringLiteral("Sending SMS failed.\n\n(Rslt=%1, ID=%2)")
                             : QStringLiteral("SMS sent successfully.\n\n(Rslt=%1, ID=%2)");
  // Both numbers show either way, so a result code of 0 still gives a failure text that names the
  // ID.
  return format.arg(outcome.Rslt).arg(outcome.ID);
}

}  // namespace

TGlobalForm::TGlobalForm(QWidget* parent, QString smsGatewayShortcut,
                         std::chrono::seconds testSmsTimeout)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TGlobalForm>()),
      smsGatewayShortcut_(std::move(smsGatewayShortcut)),
      testSms_(testSmsTimeout) {
  ui_->setupUi(this);
  // addTab appends, so the outputs page comes after every tab built by setupUi and is the last
  // page Edit can open.
  outputs_ = new TOutputsPage(ui_->PageControl);
  outputs_->setObjectName(QStringLiteral("OutputsSheet"));
  ui_->PageControl->addTab(outputs_, QStringLiteral("&Outputs"));
  // The button box's own buttons get object names and mnemonic texts, so they can be found by name
  // and reached with Alt keys.
  QPushButton* ok = ui_->ButtonBox->button(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setText(QStringLiteral("&OK"));
  ok->setDefault(true);
  QPushButton* cancel = ui_->ButtonBox->button(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  cancel->setText(QStringLiteral("&Cancel"));

  connect(ui_->ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ui_->DetailsCheckBox, &QCheckBox::toggled, this, &TGlobalForm::ShowDetails);
  connect(ui_->LocalDefLabel, &QLabel::linkActivated, this, &TGlobalForm::SetLocalDefaults);
  connect(ui_->AuthCheckBox, &QCheckBox::toggled, this, &TGlobalForm::EnableLogin);
  connect(ui_->ModemButton, &QPushButton::clicked, this, &TGlobalForm::OpenModemConfiguration);
  connect(ui_->Button1, &QPushButton::clicked, this, &TGlobalForm::OpenWebPage);
  connect(ui_->TestButton, &QPushButton::clicked, this, &TGlobalForm::SendTestingSms);
  // The local SMS details start hidden; only a toggle of the details box shows them.
  ShowDetails(false);
}

TGlobalForm::~TGlobalForm() = default;

QString TGlobalForm::DefaultSmsGatewayShortcut() {
  // The gateway program is looked for next to the client's executable.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/Velmar SMS Send");
}

bool TGlobalForm::Edit(TGlobal& copy, int page) {
  Fill(copy);
  // Out-of-range pages are clamped, e.g. page 9 with five tabs opens the last tab and -1 opens the
  // first.
  ui_->PageControl->setCurrentIndex(std::clamp(page, 0, ui_->PageControl->count() - 1));
  // The modem button works only when the gateway path names an executable file.
  ui_->ModemButton->setEnabled(QFileInfo(smsGatewayShortcut_).isExecutable());
  const bool accepted = exec() == QDialog::Accepted;
  // Collect runs after Cancel too, so the caller must use the return value to decide whether to
  // keep `copy`.
  Collect(copy);
  return accepted;
}

void TGlobalForm::Fill(const TGlobal& global) {
  ui_->LogCheckBox->setChecked(global.LogFileEnable != 0);
  ui_->RefAddrEdit->setText(FromText(global.RefAddr));
  ui_->SnmpEdit->setText(QString::number(global.SnmpPort));
  ui_->TsrSmsIPEdit->setText(FromText(global.TsrSmsIP));
  ui_->TsrSmsPortEdit->setText(QString::number(global.TsrSmsPort));
  ui_->TsrSmsServiceEdit->setText(FromText(global.TsrSmsService));
  ui_->LocalIPEdit->setText(FromText(global.LocalSmsIP));
  ui_->LocalPortEdit->setText(QString::number(global.LocalSmsPort));
  ui_->SmtpServerEdit->setText(FromText(global.SmtpServer));
  ui_->SmtpPortEdit->setText(QString::number(global.SmtpPort));
  ui_->AuthCheckBox->setChecked(global.SmtpAuth != 0);
  ui_->StarttlsCheckBox->setChecked(global.SmtpStarttls != 0);
  ui_->UserEdit->setText(FromText(global.SmtpUser));
  ui_->PassEdit->setText(FromText(global.SmtpPass));
  ui_->FromEdit->setText(FromText(global.SmtpFrom));
  // Called directly because setChecked emits toggled only when the state changes, and the login
  // fields must match the box even then.
  EnableLogin(ui_->AuthCheckBox->isChecked());
  outputs_->Fill(global);
  FillTrapSecurity(global);
}

void TGlobalForm::FillTrapSecurity(const TGlobal& global) {
  std::string ignored;
  // Versions that do not parse leave all three boxes unticked, which accept then refuses until one
  // is ticked.
  const unsigned versions = ParseTrapVersions(global.TrapVersions, ignored).value_or(0);
  ui_->TrapV1CheckBox->setChecked((versions & kTrapVersionV1) != 0);
  ui_->TrapV2cCheckBox->setChecked((versions & kTrapVersionV2c) != 0);
  ui_->TrapV3CheckBox->setChecked((versions & kTrapVersionV3) != 0);
  // A secret goes into no control: what is set is only named.
  ui_->TrapCommunityEdit->clear();
  ui_->TrapCommunityEdit->setPlaceholderText(global.TrapCommunity.empty()
                                                 ? QStringLiteral("none: any community")
                                                 : QStringLiteral("set (leave empty to keep)"));
  // Ticked exactly when no community is stored, so collecting with the edit left empty keeps the
  // stored state either way.
  ui_->TrapAnyCommunityCheckBox->setChecked(global.TrapCommunity.empty());
  const auto users = ParseTrapUsers(global.TrapUsers, ignored);
  // Users that do not parse, or none at all, show as "none"; the users edit starts empty like the
  // community edit.
  ui_->TrapUsersLabel->setText(users && !users->empty() ? FromText(DescribeTrapUsers(*users))
                                                        : QStringLiteral("none"));
  ui_->TrapUsersEdit->clear();
  ui_->TrapNoUsersCheckBox->setChecked(global.TrapUsers.empty());
}

void TGlobalForm::CollectTrapSecurity(TGlobal& global) const {
  QStringList versions;
  if (ui_->TrapV1CheckBox->isChecked()) {
    versions << QStringLiteral("v1");
  }
  if (ui_->TrapV2cCheckBox->isChecked()) {
    versions << QStringLiteral("v2c");
  }
  if (ui_->TrapV3CheckBox->isChecked()) {
    versions << QStringLiteral("v3");
  }
  // E.g. v1 and v3 ticked give "v1,v3"; no box ticked gives an empty string.
  global.TrapVersions = versions.join(QLatin1Char(',')).toStdString();
  // A typed community wins over the check box; an empty edit clears the stored community only when
  // any-community is ticked, and otherwise keeps it.
  if (!ui_->TrapCommunityEdit->text().isEmpty()) {
    global.TrapCommunity = ToText(ui_->TrapCommunityEdit);
  } else if (ui_->TrapAnyCommunityCheckBox->isChecked()) {
    global.TrapCommunity.clear();
  }
  // Users follow the same rule, except that blanks alone count as empty; a non-blank text is
  // stored untrimmed.
  if (!ui_->TrapUsersEdit->text().trimmed().isEmpty()) {
    global.TrapUsers = ToText(ui_->TrapUsersEdit);
  } else if (ui_->TrapNoUsersCheckBox->isChecked()) {
    global.TrapUsers.clear();
  }
}

bool TGlobalForm::TrapSecurityReads() {
  std::string error;
  QWidget* at = nullptr;
  // Only the first problem is reported: a missing version is checked before the users text, and an
  // empty users edit is not parsed.
  if (!ui_->TrapV1CheckBox->isChecked() && !ui_->TrapV2cCheckBox->isChecked() &&
      !ui_->TrapV3CheckBox->isChecked()) {
    error = "no trap version is accepted: tick at least one";
    at = ui_->TrapV1CheckBox;
  } else if (const std::string users = ToText(ui_->TrapUsersEdit);
             !users.empty() && !ParseTrapUsers(users, error)) {
    at = ui_->TrapUsersEdit;
  }
  if (at == nullptr) {
    return true;
  }
  // The SNMP tab is brought forward so that the control given focus is visible.
  ui_->PageControl->setCurrentWidget(ui_->SnmpSheet);
  QMessageBox::critical(
      this, windowTitle(),
      QStringLiteral("The trap security settings do not read: %1.").arg(FromText(error)));
  at->setFocus();
  return false;
}

void TGlobalForm::accept() {
  if (TrapSecurityReads()) {
    QDialog::accept();
  }
}

void TGlobalForm::Collect(TGlobal& global) const {
  // Default-constructed settings give the port each field falls back to when its text is not a
  // port.
  const TGlobal defaults;
  global.LogFileEnable = ui_->LogCheckBox->isChecked() ? 1 : 0;
  global.RefAddr = ToText(ui_->RefAddrEdit);
  global.SnmpPort = PortOr(ui_->SnmpEdit, defaults.SnmpPort);
  global.TsrSmsIP = ToText(ui_->TsrSmsIPEdit);
  global.TsrSmsPort = PortOr(ui_->TsrSmsPortEdit, defaults.TsrSmsPort);
  global.TsrSmsService = ToText(ui_->TsrSmsServiceEdit);
  global.LocalSmsIP = ToText(ui_->LocalIPEdit);
  global.LocalSmsPort = PortOr(ui_->LocalPortEdit, defaults.LocalSmsPort);
  global.SmtpServer = ToText(ui_->SmtpServerEdit);
  global.SmtpPort = PortOr(ui_->SmtpPortEdit, defaults.SmtpPort);
  global.SmtpAuth = ui_->AuthCheckBox->isChecked() ? 1 : 0;
  global.SmtpStarttls = ui_->StarttlsCheckBox->isChecked() ? 1 : 0;
  global.SmtpUser = ToText(ui_->UserEdit);
  global.SmtpPass = ToText(ui_->PassEdit);
  global.SmtpFrom = ToText(ui_->FromEdit);
  outputs_->Collect(global);
  CollectTrapSecurity(global);
}

void TGlobalForm::ShowDetails(bool shown) {
  for (QWidget* detail : std::initializer_list<QWidget*>{ui_->LocalIPLabel, ui_->LocalIPEdit,
                                                         ui_->LocalDDLabel, ui_->LocalPortLabel,
                                                         ui_->LocalPortEdit, ui_->LocalDefLabel}) {
    detail->setVisible(shown);
  }
}

void TGlobalForm::SetLocalDefaults() {
  // Runs from the label's link and resets only the local SMS address and port to TGlobal's
  // defaults.
  const TGlobal defaults;
  ui_->LocalIPEdit->setText(FromText(defaults.LocalSmsIP));
  ui_->LocalPortEdit->setText(QString::number(defaults.LocalSmsPort));
}

// The mail login is used only with authentication; its fields keep their values either way.
void TGlobalForm::EnableLogin(bool enabled) {
  for (QWidget* login : std::initializer_list<QWidget*>{ui_->UserLabel, ui_->UserEdit,
                                                        ui_->PassLabel, ui_->PassEdit}) {
    login->setEnabled(enabled);
  }
}

void TGlobalForm::OpenModemConfiguration() {
  // Like opening a shortcut: started and left alone, its result is not awaited.
  RunProgram(smsGatewayShortcut_.toStdString(), "-t \"GSM Modem Configuration\"", false);
}

void TGlobalForm::OpenWebPage() {
  // Built from the texts as typed rather than from stored settings, so unsaved edits take effect.
  const QString address = QStringLiteral("http://%1:%2/index2.htm")
                              .arg(ui_->TsrSmsIPEdit->text(), ui_->TsrSmsPortEdit->text());
  if (!QDesktopServices::openUrl(QUrl(address))) {
    QMessageBox::information(this, windowTitle(),
                             QStringLiteral("No web browser could be opened for %1.").arg(address));
  }
}

void TGlobalForm::SendTestingSms() {
  bool ok = false;
  const QString number =
      QInputDialog::getText(this, QStringLiteral("Testing SMS"), QString::fromUtf8(kTestSmsPrompt),
                            QLineEdit::Normal, QString(), &ok);
  // Cancelling, or giving an empty number, sends nothing.
  if (!ok || number.trimmed().isEmpty()) {
    return;
  }
  const QString endpoint = QStringLiteral("http://%1:%2/%3")
                               .arg(ui_->TsrSmsIPEdit->text(), ui_->TsrSmsPortEdit->text(),
                                    ui_->TsrSmsServiceEdit->text());
  const TSoapSmsOutcome outcome =
      testSms_.Run(this, endpoint.toStdString(), number.toStdString(), kTestSmsText);
  QMessageBox::information(this, QStringLiteral("Testing SMS"), TestSmsReport(outcome));
}

}  // namespace korvane
