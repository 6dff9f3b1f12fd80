/*
 * Dialog that edits an SMS action's three numbers and its text. SetFields fills the edits and
 * Fields reads them back as typed. A macro menu is attached to the text, and a label lists the
 * macro names. The text edit's key presses pass through eventFilter, which drops Enter and Return.
 */
#include "smsform.h"

#include <QKeyEvent>

#include "macromenu.h"
#include "macros.h"
#include "ui_smsform.h"

namespace korvane {

TSmsForm::TSmsForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TSmsForm>()) {
  ui_->setupUi(this);
  ui_->Label6->setText(QString::fromStdString(MacroNameList()));
  auto* macros = new TMacroMenu(this);
  macros->AttachTo(ui_->TextMemo);
  // An SMS is one paragraph: Enter in the text makes no line break.
  ui_->TextMemo->installEventFilter(this);
  connect(ui_->OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TSmsForm::~TSmsForm() = default;

void TSmsForm::SetFields(const TFields& fields) {
  ui_->Number1Edit->setText(fields.Numbers[0]);
  ui_->Number2Edit->setText(fields.Numbers[1]);
  ui_->Number3Edit->setText(fields.Numbers[2]);
  ui_->TextMemo->setPlainText(fields.Text);
}

TSmsForm::TFields TSmsForm::Fields() const {
  return {{ui_->Number1Edit->text(), ui_->Number2Edit->text(), ui_->Number3Edit->text()},
          ui_->TextMemo->toPlainText()};
}

bool TSmsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->TextMemo && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true consumes the key, so neither Return nor the keypad's Enter reaches the text
      // edit; other keys and events go on to QDialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane
