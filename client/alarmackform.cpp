/*
 * Builds the Acknowledge dialog from its generated form and turns what the user entered into a
 * TAlarmAck request. The constructor fills the label and connects OK and Cancel to accept and
 * reject; Request later reads the comment and expiry choice.
 */
#include "alarmackform.h"

#include "ui_alarmackform.h"

namespace korvane {

TAlarmAckForm::TAlarmAckForm(QWidget* parent, std::vector<int32_t> ids, const QString& about)
    : QDialog(parent), ui_(new Ui::TAlarmAckForm), ids_(std::move(ids)) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("AlarmAckForm"));
  ui_->WhatLabel->setText(about);
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  ui_->CommentEdit->setFocus();
}

TAlarmAckForm::~TAlarmAckForm() = default;

TAlarmAck TAlarmAckForm::Request(double now) const {
  constexpr double kHour = 3600.0;
  TAlarmAck request;
  request.Ids = ids_;
  request.Comment = ui_->CommentEdit->text().trimmed().toStdString();
  // The combo index is cast straight to Expiry, so the combo's items must stay in the enum's
  // order. For example, index 1 with now = 1000 gives Until = 1000 + 86400 = 87400.
  switch (static_cast<Expiry>(ui_->ExpiryComboBox->currentIndex())) {
    case Expiry::TwoHours:
      request.UntilClear = 0;
      request.Until = now + 2 * kHour;
      break;
    case Expiry::OneDay:
      request.UntilClear = 0;
      request.Until = now + 24 * kHour;
      break;
    case Expiry::OneWeek:
      request.UntilClear = 0;
      request.Until = now + 7 * 24 * kHour;
      break;
    case Expiry::UntilClear:
      request.UntilClear = 1;
      request.Until = 0.0;
      break;
  }
  return request;
}

}  // namespace korvane
