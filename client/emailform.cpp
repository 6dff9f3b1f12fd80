/*
 * Fills the "Edit E-mail" dialog from a TFields value and reads the five fields back as typed. OK
 * and Cancel only close it, so the caller decides what to keep.
 */
#include "emailform.h"

#include "macromenu.h"
#include "macros.h"
#include "ui_emailform.h"

namespace korvane {

TEmailForm::TEmailForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TEmailForm>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  ui_->Label6->setText(QString::fromStdString(MacroNameList()));
  // One macro menu, parented to the dialog, serves both the subject and the body, so a macro can
  // go into either field.
  auto* macros = new TMacroMenu(this);
  macros->AttachTo(ui_->SubjEdit);
  macros->AttachTo(ui_->BodyMemo);
  connect(ui_->OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TEmailForm::~TEmailForm() = default;

void TEmailForm::SetFields(const TFields& fields) {
  ui_->ToEdit->setText(fields.To);
  ui_->CcEdit->setText(fields.Cc);
  ui_->BccEdit->setText(fields.Bcc);
  ui_->SubjEdit->setText(fields.Subject);
  ui_->BodyMemo->setPlainText(fields.Body);
}

TEmailForm::TFields TEmailForm::Fields() const {
  return {ui_->ToEdit->text(), ui_->CcEdit->text(), ui_->BccEdit->text(), ui_->SubjEdit->text(),
          ui_->BodyMemo->toPlainText()};
}

}  // namespace korvane
