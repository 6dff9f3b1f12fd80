#include "alarmpanel.h"

#include "macromenu.h"
#include "rulealarm.h"
#include "ui_alarmpanel.h"

namespace korvane {

TAlarmPanel::TAlarmPanel(QWidget* parent)
    : QGroupBox(parent), ui_(std::make_unique<Ui::TAlarmPanel>()) {
  ui_->setupUi(this);
  (new TMacroMenu(this))->AttachTo(ui_->EscalationMessageEdit);
  connect(ui_->EscalationDelaySpinBox, &QSpinBox::valueChanged, this,
          &TAlarmPanel::EnableEscalation);
  EnableEscalation();
}

TAlarmPanel::~TAlarmPanel() = default;

void TAlarmPanel::Show(const TRuleAlarm& settings) {
  ui_->DedupSpinBox->setValue(settings.DedupWindow);
  ui_->AutoClearSpinBox->setValue(settings.AutoClear);
  ui_->EscalationDelaySpinBox->setValue(settings.EscalationDelay);
  ui_->EscalationRepeatCheckBox->setChecked(settings.EscalationRepeat != 0);
  ui_->EscalationComboBox->setCurrentIndex(settings.EscalationType);
  ui_->EscalationMessageEdit->setText(QString::fromStdString(settings.Escalation().AlarmPopupMsg));
  EnableEscalation();
}

void TAlarmPanel::Store(TRuleAlarm& settings) const {
  settings.DedupWindow = ui_->DedupSpinBox->value();
  settings.AutoClear = ui_->AutoClearSpinBox->value();
  settings.EscalationDelay = ui_->EscalationDelaySpinBox->value();
  settings.EscalationRepeat = ui_->EscalationRepeatCheckBox->isChecked() ? 1 : 0;
  settings.SetEscalationType(ui_->EscalationComboBox->currentIndex());
  settings.Escalation().AlarmPopupMsg = ui_->EscalationMessageEdit->text().toStdString();
}

void TAlarmPanel::EnableEscalation() {
  const bool on = ui_->EscalationDelaySpinBox->value() > 0;
  for (QWidget* control : {static_cast<QWidget*>(ui_->EscalationComboBox),
                           static_cast<QWidget*>(ui_->EscalationRepeatCheckBox),
                           static_cast<QWidget*>(ui_->EscalationMessageEdit)}) {
    control->setEnabled(on);
  }
}

}  // namespace korvane
