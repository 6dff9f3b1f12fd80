/*
 * Builds the login dialog, connects OK and Cancel to accept and reject, fixes its size to the
 * layout's hint, and returns the password exactly as typed.
 */
#include "passwdform.h"

#include "ui_passwdform.h"

namespace korvane {

TPasswdForm::TPasswdForm(QWidget* parent) : QDialog(parent), ui_(new Ui::TPasswdForm) {
  ui_->setupUi(this);
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  setFixedSize(sizeHint());
  ui_->PasswdEdit->setFocus();
}

TPasswdForm::~TPasswdForm() = default;

QString TPasswdForm::Password() const {
  return ui_->PasswdEdit->text();
}

}  // namespace korvane
