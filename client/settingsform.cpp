/*
 * Edits the address and port the client connects to: either the loopback address with a local
 * port, or a remote address and port. Shown captures the form's fields as a TShown snapshot and
 * Show writes one back. Load fills the fields from the current target, and Choose puts its
 * snapshot back when the dialog is cancelled. On accept, Choose reads the port and offers to keep
 * the target in the settings file through Store, which logs the change when a log callback was
 * given.
 */
#include "settingsform.h"

#include <QMessageBox>

#include "clientsettings.h"
#include "ui_settingsform.h"

namespace korvane {

TSettingsForm::TSettingsForm(QWidget* parent, std::string settingsPath, TLogLine logLine)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TSettingsForm>()),
      settingsPath_(std::move(settingsPath)),
      logLine_(std::move(logLine)) {
  ui_->setupUi(this);
  // Reconnect accepts and Cancel rejects, so exec in Choose returns Accepted only through
  // Reconnect.
  connect(ui_->ReconnectButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->LocalRadioButton, &QRadioButton::toggled, this, &TSettingsForm::FollowChoice);
  // Sets the edits' enabled state for the starting radio choice, because toggled fires only when
  // the choice changes.
  FollowChoice();
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::Load(const TTarget& current) {
  TShown shown = Shown();
  shown.Local = current.Address == QLatin1String(kLocalAddress);
  (shown.Local ? shown.LocalPort : shown.RemotePort) = QString::number(current.Port);
  shown.RemoteAddress = current.Address;
  Show(shown);
}

bool TSettingsForm::Choose(TTarget& chosen) {
  const TShown before = Shown();
  if (exec() != QDialog::Accepted) {
    // Cancel restores the snapshot taken before exec, which undoes whatever the user typed
    // meanwhile.
    Show(before);
    return false;
  }
  const bool local = ui_->LocalRadioButton->isChecked();
  chosen.Address = local ? QString::fromLatin1(kLocalAddress) : ui_->RemoteAddressEdit->text();
  const QString portText = (local ? ui_->LocalPortEdit : ui_->RemotePortEdit)->text();
  bool ok = false;
  chosen.Port = portText.trimmed().toInt(&ok);
  // Text that is not a number or lies outside 1..65535, such as "abc" or "70000", gives
  // kUnusablePort. Choose still returns true, because false means only Cancel.
  if (!ok || chosen.Port < 1 || chosen.Port > 65535) {
    chosen.Port = kUnusablePort;
    QMessageBox::critical(parentWidget(), windowTitle(),
                          QStringLiteral("'%1' is not a valid port number").arg(portText));
    return true;
  }
  const QString path = QString::fromStdString(settingsPath_);
  const auto answer = QMessageBox::question(
      parentWidget(), QStringLiteral("Confirm"),
      QStringLiteral("Do you want to use this settings after restart application?\n\nThe new "
                     "settings will be stored into the INI file:\n\n%1")
          .arg(path),
      QMessageBox::Yes | QMessageBox::No);
  // Storing is optional; Choose returns true with the new target whether or not the user agrees.
  if (answer == QMessageBox::Yes) {
    Store(chosen);
  }
  return true;
}

TSettingsForm::TShown TSettingsForm::Shown() const {
  return {ui_->LocalRadioButton->isChecked(), ui_->LocalPortEdit->text(),
          ui_->RemoteAddressEdit->text(), ui_->RemotePortEdit->text()};
}

void TSettingsForm::Show(const TShown& shown) {
  (shown.Local ? ui_->LocalRadioButton : ui_->RemoteRadioButton)->setChecked(true);
  ui_->LocalPortEdit->setText(shown.LocalPort);
  ui_->RemoteAddressEdit->setText(shown.RemoteAddress);
  ui_->RemotePortEdit->setText(shown.RemotePort);
}

void TSettingsForm::FollowChoice() {
  const bool remote = ui_->RemoteRadioButton->isChecked();
  ui_->RemoteAddressEdit->setEnabled(remote);
  ui_->RemotePortEdit->setEnabled(remote);
  ui_->LocalPortEdit->setEnabled(!remote);
}

// The choice is kept for the next start; the session reconnects either way.
void TSettingsForm::Store(const TTarget& target) {
  TClientSettings settings;
  settings.Address = target.Address.toStdString();
  settings.Port = target.Port;
  const QString path = QString::fromStdString(settingsPath_);
  if (!settings.Store(settingsPath_)) {
    QMessageBox::critical(parentWidget(), windowTitle(),
                          QStringLiteral("Cannot write the INI file %1").arg(path));
    return;
  }
  if (logLine_) {
    logLine_(QStringLiteral("INI file %1 was changed").arg(path));
  }
}

}  // namespace korvane
