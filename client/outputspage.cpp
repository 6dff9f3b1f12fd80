/*
 * Fills the Outputs page's fields from a TGlobal and writes them back, and lets the user pick the
 * MQTT CA certificate file. Fill and Collect cover the same nine fields, so a TGlobal that goes
 * through both keeps its values apart from the whitespace Collect removes. URLs, ids, paths, the
 * topic prefix and the metrics address are trimmed; the webhook list has its whitespace
 * simplified; user name, password and webhook secret go back as typed. The browse button is the
 * only signal the page connects; the fields are read only when Collect is called.
 */
#include "outputspage.h"

#include <QFileDialog>

#include "global.h"
#include "ui_outputspage.h"

namespace korvane {
namespace {

// Blanks around a value are dropped so that a stray space does not end up in a URL, id or path.
std::string Trimmed(const QLineEdit* edit) {
  return edit->text().trimmed().toStdString();
}

}  // namespace

TOutputsPage::TOutputsPage(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TOutputsPage>()) {
  ui_->setupUi(this);
  connect(ui_->MqttCaFileButton, &QToolButton::clicked, this, &TOutputsPage::ChooseCaFile);
}

TOutputsPage::~TOutputsPage() = default;

void TOutputsPage::Fill(const TGlobal& global) {
  ui_->MqttUrlEdit->setText(QString::fromStdString(global.MqttUrl));
  ui_->MqttClientIdEdit->setText(QString::fromStdString(global.MqttClientId));
  ui_->MqttUserEdit->setText(QString::fromStdString(global.MqttUser));
  ui_->MqttPasswordEdit->setText(QString::fromStdString(global.MqttPassword));
  ui_->MqttCaFileEdit->setText(QString::fromStdString(global.MqttCaFile));
  ui_->MqttTopicPrefixEdit->setText(QString::fromStdString(global.MqttTopicPrefix));
  ui_->WebhookUrlsEdit->setText(QString::fromStdString(global.WebhookUrls));
  ui_->WebhookSecretEdit->setText(QString::fromStdString(global.WebhookSecret));
  ui_->MetricsAddressEdit->setText(QString::fromStdString(global.MetricsAddress));
}

void TOutputsPage::Collect(TGlobal& global) const {
  global.MqttUrl = Trimmed(ui_->MqttUrlEdit);
  global.MqttClientId = Trimmed(ui_->MqttClientIdEdit);
  // The user name is also taken untrimmed, like the secrets below.
  global.MqttUser = ui_->MqttUserEdit->text().toStdString();
  // Secrets are taken as typed: a space may belong to them.
  global.MqttPassword = ui_->MqttPasswordEdit->text().toStdString();
  global.MqttCaFile = Trimmed(ui_->MqttCaFileEdit);
  global.MqttTopicPrefix = Trimmed(ui_->MqttTopicPrefixEdit);
  // simplified() trims and turns each run of whitespace, line breaks included, into one space: " a
  // b\n c" becomes "a b c".
  global.WebhookUrls = ui_->WebhookUrlsEdit->text().simplified().toStdString();
  global.WebhookSecret = ui_->WebhookSecretEdit->text().toStdString();
  global.MetricsAddress = Trimmed(ui_->MetricsAddressEdit);
}

// The file is read by the service, so the path is the service machine's; the dialog helps
// when both run on one machine, which is the usual case.
void TOutputsPage::ChooseCaFile() {
  // The field's current text is given as the dialog's starting place, so an existing path opens
  // where it points.
  const QString file = QFileDialog::getOpenFileName(
      this, QStringLiteral("CA Certificate File"), ui_->MqttCaFileEdit->text(),
      QStringLiteral("Certificates (*.pem *.crt);;All Files (*)"));
  // Cancelling returns an empty string, and the field then keeps its old path.
  if (!file.isEmpty()) {
    ui_->MqttCaFileEdit->setText(file);
  }
}

}  // namespace korvane
