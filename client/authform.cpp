/*
 * Builds the device login dialog: OK accepts and Cancel rejects, the user box starts as "user" and
 * the password box as the given default, and User and Password read the boxes back.
 */
#include "authform.h"

#include "ui_authform.h"

namespace korvane {

TAuthForm::TAuthForm(QWidget* parent, const QString& defaultPassword)
    : QDialog(parent), ui_(new Ui::TAuthForm) {
  ui_->setupUi(this);
  connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  ui_->UserEdit->setText(QStringLiteral("user"));
  ui_->PassEdit->setText(defaultPassword);
  // Fixed at the laid-out size, so the dialog cannot be resized.
  setFixedSize(sizeHint());
  ui_->UserEdit->setFocus();
}

TAuthForm::~TAuthForm() = default;

QString TAuthForm::User() const {
  return ui_->UserEdit->text();
}

QString TAuthForm::Password() const {
  return ui_->PassEdit->text();
}

}  // namespace korvane
