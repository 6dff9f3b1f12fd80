/*
 * Builds the wait dialog as a tool window whose bar advances one step every kTickMs. It closes on
 * its Hide button or when the single-shot timeout timer fires. Both paths go through reject, and
 * the dialog deletes itself when closed.
 */
#include "waitform.h"

#include "ui_waitform.h"

namespace korvane {

TWaitForm::TWaitForm(QWidget* parent) : QDialog(parent), ui_(new Ui::TWaitForm) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                 Qt::WindowCloseButtonHint);
  // After any close the object is freed, so its owner must not use it afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(sizeHint());
  connect(ui_->HideButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(&timer_, &QTimer::timeout, this, &TWaitForm::Tick);
  timer_.start(kTickMs);
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, &QDialog::reject);
}

TWaitForm::~TWaitForm() = default;

void TWaitForm::SetText(const QString& text) {
  ui_->StatusLabel->setText(text);
}

QString TWaitForm::Text() const {
  return ui_->StatusLabel->text();
}

// Starting timeout_ again replaces an earlier deadline; without a call the dialog stays until it
// is closed.
void TWaitForm::SetTimeout(std::chrono::milliseconds timeout) {
  timeout_.start(timeout);
}

void TWaitForm::Tick() {
  // The bar only shows that something is going on: it fills and starts again.
  if (position_ < ui_->ProgressBar->maximum()) {
    ++position_;
  } else {
    position_ = 0;
  }
  ui_->ProgressBar->setValue(position_);
}

}  // namespace korvane
