/*
 * Fills the acknowledge dialog from its designer form and hands back what the user typed: the
 * comment with surrounding blanks trimmed, the password exactly as typed.
 */
#include "trayackform.h"

#include "ui_trayackform.h"

namespace korvane {

TTrayAckForm::TTrayAckForm(QWidget* parent, const QString& about, bool askPassword)
    : QDialog(parent), ui_(new Ui::TTrayAckForm) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("TrayAckForm"));
  ui_->WhatLabel->setText(about);
  ui_->PasswordLabel->setVisible(askPassword);
  ui_->PasswordEdit->setVisible(askPassword);
  // OK stays disabled while a password is asked for and its field is empty; without the password
  // row it is always enabled.
  const auto update = [this, askPassword] {
    ui_->OKButton->setEnabled(!askPassword || !ui_->PasswordEdit->text().isEmpty());
  };
  connect(ui_->PasswordEdit, &QLineEdit::textChanged, this, update);
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Run once here so OK starts in the right state before any text is typed.
  update();
  (askPassword ? ui_->PasswordEdit : ui_->CommentEdit)->setFocus();
}

TTrayAckForm::~TTrayAckForm() = default;

QString TTrayAckForm::Comment() const {
  return ui_->CommentEdit->text().trimmed();
}

QString TTrayAckForm::Password() const {
  return ui_->PasswordEdit->text();
}

}  // namespace korvane
