/*
 * Builds the Mute dialog from the rule list and the presets, keeps the rule combo box, device
 * field and OK button in step with the chosen radio button, and turns the choice into a
 * TAlarmMute. Each combo box item carries its rule's number as item data, so findData and
 * currentData work on rule numbers rather than positions. The follow lambda runs once at the end
 * of construction and again on every toggle. Request only reads the widgets' current state and the
 * given time.
 */
#include "muteform.h"

#include "ui_muteform.h"

namespace korvane {

TMuteForm::TMuteForm(QWidget* parent, const std::vector<std::pair<int32_t, QString>>& rules,
                     int32_t ruleId, const QString& device)
    : QDialog(parent), ui_(new Ui::TMuteForm) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("MuteForm"));
  for (const auto& [id, name] : rules) {
    ui_->RuleComboBox->addItem(QStringLiteral("%1  %2").arg(id).arg(name), id);
  }
  // A `ruleId` that no item carries, such as 0, gives -1, and then the first item is chosen.
  const int preset = ui_->RuleComboBox->findData(ruleId);
  ui_->RuleComboBox->setCurrentIndex(preset >= 0 ? preset : 0);
  ui_->DeviceEdit->setText(device);
  // With no rules the rule choice is disabled and the device pattern chosen, so follow enables the
  // device field.
  if (rules.empty()) {
    ui_->RuleRadioButton->setEnabled(false);
    ui_->DeviceRadioButton->setChecked(true);
  }
  const auto follow = [this] {
    const bool rule = ui_->RuleRadioButton->isChecked();
    ui_->RuleComboBox->setEnabled(rule);
    ui_->DeviceEdit->setEnabled(!rule);
    UpdateButtons();
  };
  connect(ui_->RuleRadioButton, &QRadioButton::toggled, this, follow);
  connect(ui_->DeviceEdit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Toggled fires only on a change, so this call sets the first enabled states and the OK button.
  follow();
}

TMuteForm::~TMuteForm() = default;

void TMuteForm::UpdateButtons() {
  // OK needs an item to pick when a rule is muted, or a device pattern that is not blank.
  ui_->OKButton->setEnabled(ui_->RuleRadioButton->isChecked()
                                ? ui_->RuleComboBox->count() > 0
                                : !ui_->DeviceEdit->text().trimmed().isEmpty());
}

TAlarmMute TMuteForm::Request(double now) const {
  constexpr double kHour = 3600.0;
  TAlarmMute mute;
  if (ui_->RuleRadioButton->isChecked()) {
    mute.RuleID = ui_->RuleComboBox->currentData().toInt();
  } else {
    mute.DevicePattern = ui_->DeviceEdit->text().trimmed().toStdString();
  }
  mute.Comment = ui_->CommentEdit->text().trimmed().toStdString();
  double hours = 1.0;
  // The duration combo box's index follows Duration's order; an index outside the enum matches no
  // case and keeps one hour.
  switch (static_cast<Duration>(ui_->DurationComboBox->currentIndex())) {
    case Duration::OneHour:
      hours = 1.0;
      break;
    case Duration::FourHours:
      hours = 4.0;
      break;
    case Duration::OneDay:
      hours = 24.0;
      break;
    case Duration::OneWeek:
      hours = 7 * 24.0;
      break;
  }
  // For example, now = 1000 with FourHours gives Until = 1000 + 4 * 3600 = 15400.
  mute.Until = now + hours * kHour;
  return mute;
}

}  // namespace korvane
