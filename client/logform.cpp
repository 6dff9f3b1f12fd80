/*
 * Hosts the log list in a top-level window whose close button hides it and emits Hidden, so the
 * owner can uncheck its menu item.
 */
#include "logform.h"

#include <QCloseEvent>

#include "ui_logform.h"

namespace korvane {

TLogForm::TLogForm(QWidget* owner) : QWidget(owner, Qt::Window), ui_(new Ui::TLogForm) {
  ui_->setupUi(this);
}

TLogForm::~TLogForm() = default;

QListWidget& TLogForm::List() const {
  return *ui_->LogListBox;
}

void TLogForm::closeEvent(QCloseEvent* event) {
  event->accept();
  QWidget::closeEvent(event);
  emit Hidden();
}

}  // namespace korvane
