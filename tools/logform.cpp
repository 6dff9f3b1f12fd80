#include "logform.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace korvane {

TLogForm::TLogForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TLogForm"));
  setWindowTitle(QStringLiteral("Korvane Activity Log"));
  logListBox_ = new QListWidget(this);
  logListBox_->setObjectName(QStringLiteral("LogListBox"));
  logListBox_->setUniformItemSizes(true);
  // The selection only keeps the newest line in view; it is not highlighted.
  logListBox_->setStyleSheet(
      QStringLiteral("QListWidget::item:selected { background: palette(base); color: "
                     "palette(text); } QListWidget::item { padding-left: 2px; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(logListBox_);
  resize(640, 320);
}

void TLogForm::AddLine(const QString& line) {
  if (logListBox_->count() > kMaxLines) {
    for (int i = 0; i < kTrimLines; ++i) {
      delete logListBox_->takeItem(0);
    }
  }
  logListBox_->addItem(line);
  logListBox_->setCurrentRow(logListBox_->count() - 1);
}

}  // namespace korvane
