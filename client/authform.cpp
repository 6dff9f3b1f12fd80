#include "authform.h"

#include "ui_authform.h"

namespace korvane {

TAuthForm::TAuthForm(QWidget* parent, const std::string& defaultPassword)
    : QDialog(parent), ui_(std::make_unique<Ui::TAuthForm>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  ui_->UserEdit->setText(QStringLiteral("user"));
  ui_->PassEdit->setText(QString::fromStdString(defaultPassword));
  ui_->UserEdit->setFocus();
  connect(ui_->OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TAuthForm::~TAuthForm() = default;

std::string TAuthForm::User() const {
  return ui_->UserEdit->text().toStdString();
}

std::string TAuthForm::Password() const {
  return ui_->PassEdit->text().toStdString();
}

}  // namespace korvane
