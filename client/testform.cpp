/*
 * Runs a relay test through the rule editor's host and shows the device's answer. Run points test_
 * at the caller's test while the modal exec lasts. TestButtonClick fills the test's event and
 * sends it, and the disabled Test button marks a test in flight until ShowRelayTestResult or
 * ConnectionLost calls EndTest. While a test is in flight, done ignores every attempt to close the
 * dialog.
 */
#include "testform.h"

#include "controlprotocol.h"
#include "ruledata.h"
#include "ruleeditorhost.h"
#include "testdata.h"
#include "testrespdata.h"
#include "ui_testform.h"

namespace korvane {

TTestForm::TTestForm(TRuleEditorHost& host, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TTestForm>()), host_(host) {
  ui_->setupUi(this);
  connect(ui_->TestButton, &QPushButton::clicked, this, &TTestForm::TestButtonClick);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TTestForm::~TTestForm() = default;

void TTestForm::Run(TTestData& test, bool addressEditable, const QString& fixedAddress) {
  ui_->IPLabel->setEnabled(addressEditable);
  ui_->IPEdit->setEnabled(addressEditable);
  if (!addressEditable) {
    ui_->IPEdit->setText(fixedAddress);
  }
  // Resets the value and status labels so that the previous test's answer does not show.
  ui_->CurrValLabel->setText(QStringLiteral("-"));
  ui_->CurrStatusLabel->setText(QStringLiteral("-"));
  test_ = &test;
  exec();
  // Cleared after exec, so that no click can reach a test whose lifetime ended with Run.
  test_ = nullptr;
}

bool TTestForm::Testing() const {
  return !ui_->TestButton->isEnabled();
}

void TTestForm::TestButtonClick() {
  if (test_ == nullptr) {
    return;
  }
  TRuleData& event = test_->TestEvent();
  event.State = ui_->AlarmRadioButton->isChecked() ? "alarm" : "normal";
  event.IP = ui_->IPEdit->text().toStdString();
  if (!host_.SendToService(dcTest, *test_)) {
    ui_->CurrStatusLabel->setText(QStringLiteral("Test not sent: no connection to the service"));
    return;
  }
  ui_->CurrStatusLabel->setText(QStringLiteral("Wait please, testing..."));
  // Testing reads the Test button's disabled state, so disabling it here is what marks the test as
  // in flight.
  ui_->TestButton->setEnabled(false);
  ui_->CancelButton->setEnabled(false);
}

void TTestForm::ShowRelayTestResult(const TTestRespData& answer) {
  // OutputState -1 shows "-", 0 shows "Off (0)", and any other value shows "On (1)".
  ui_->CurrValLabel->setText(answer.OutputState == -1  ? QStringLiteral("-")
                             : answer.OutputState == 0 ? QStringLiteral("Off (0)")
                                                       : QStringLiteral("On (1)"));
  switch (answer.Result) {
    case -2:
      ui_->CurrStatusLabel->setText(QStringLiteral("Manual control not allowed"));
      break;
    case -1:
      ui_->CurrStatusLabel->setText(QStringLiteral("Test failed"));
      break;
    case 0:
      ui_->CurrStatusLabel->setText(QStringLiteral("Test successful"));
      break;
    // Any other result code leaves the status text unchanged; the buttons come back either way.
    default:
      break;
  }
  EndTest();
}

void TTestForm::ConnectionLost() {
  if (Testing()) {
    ui_->CurrStatusLabel->setText(QStringLiteral("Connection to the service lost"));
    EndTest();
  }
}

void TTestForm::EndTest() {
  ui_->TestButton->setEnabled(true);
  ui_->CancelButton->setEnabled(true);
}

void TTestForm::done(int result) {
  if (!Testing()) {
    QDialog::done(result);
  }
}

}  // namespace korvane
