/*
 * Edits a rule's alarm settings: the dedup window, auto-clear, and an escalation whose action has
 * a type and a binary record. Show fills the controls and keeps the escalation's type and bytes as
 * a draft. Store writes the controls back and restores the draft record only when the type is
 * unchanged. The action button passes a copy built from the draft to the EditAction callback and,
 * when the edit is accepted, takes its type and bytes as the new draft.
 */
#include "alarmpanel.h"

#include "macromenu.h"
#include "rule.h"
#include "rulealarm.h"
#include "ui_alarmpanel.h"

namespace korvane {

TAlarmPanel::TAlarmPanel(QWidget* parent)
    : QGroupBox(parent), ui_(std::make_unique<Ui::TAlarmPanel>()) {
  ui_->setupUi(this);
  (new TMacroMenu(this))->AttachTo(ui_->EscalationMessageEdit);
  connect(ui_->EscalationDelaySpinBox, &QSpinBox::valueChanged, this,
          &TAlarmPanel::EnableEscalation);
  connect(ui_->EscalationActionButton, &QPushButton::clicked, this,
          &TAlarmPanel::EscalationActionButtonClick);
  // Sets the escalation controls' enabled state before any Show.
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
  draftType_ = settings.EscalationType;
  draftRecord_ = settings.Escalation().Bytes();
  EnableEscalation();
}

void TAlarmPanel::Store(TRuleAlarm& settings) const {
  settings.DedupWindow = ui_->DedupSpinBox->value();
  settings.AutoClear = ui_->AutoClearSpinBox->value();
  settings.EscalationDelay = ui_->EscalationDelaySpinBox->value();
  settings.EscalationRepeat = ui_->EscalationRepeatCheckBox->isChecked() ? 1 : 0;
  const int32_t type = ui_->EscalationComboBox->currentIndex();
  settings.SetEscalationType(type);
  // The draft record is read back only if the combo still shows the draft's type and
  // SetEscalationType kept that type; otherwise the escalation stays as SetEscalationType left it.
  // Either way, the message field then overrides the record's message.
  if (type == draftType_ && settings.EscalationType == type) {
    settings.Escalation().ReadBinary(draftRecord_.data(), static_cast<int>(draftRecord_.size()));
  }
  settings.Escalation().AlarmPopupMsg = ui_->EscalationMessageEdit->text().toStdString();
}

void TAlarmPanel::EnableEscalation() {
  // A delay of 0 means no escalation, so the type, repeat, action and message controls are
  // disabled.
  const bool on = ui_->EscalationDelaySpinBox->value() > 0;
  for (QWidget* control : {static_cast<QWidget*>(ui_->EscalationComboBox),
                           static_cast<QWidget*>(ui_->EscalationRepeatCheckBox),
                           static_cast<QWidget*>(ui_->EscalationActionButton),
                           static_cast<QWidget*>(ui_->EscalationMessageEdit)}) {
    control->setEnabled(on);
  }
}

void TAlarmPanel::EscalationActionButtonClick() {
  // Without an EditAction callback the button does nothing.
  if (!EditAction) {
    return;
  }
  // The editor works on a copy: its type changes replace the action at once, and Cancel
  // must leave the panel's action as it was.
  TRule draft(nullptr);
  const int32_t type = ui_->EscalationComboBox->currentIndex();
  draft.SetActionType(type);
  // The draft record is reused only for the same type; a type newly picked in the combo starts
  // from what SetActionType gives.
  if (type == draftType_) {
    draft.Action().ReadBinary(draftRecord_.data(), static_cast<int>(draftRecord_.size()));
  }
  draft.Action().AlarmPopupMsg = ui_->EscalationMessageEdit->text().toStdString();
  // A rejected edit leaves the draft and the controls untouched.
  if (!EditAction(draft)) {
    return;
  }
  // Store later restores this record only while the combo still shows this type.
  draftType_ = draft.ActionType;
  draftRecord_ = draft.Action().Bytes();
  ui_->EscalationComboBox->setCurrentIndex(draft.ActionType);
  ui_->EscalationMessageEdit->setText(QString::fromStdString(draft.Action().AlarmPopupMsg));
  emit EscalationActionEdited();
}

}  // namespace korvane
