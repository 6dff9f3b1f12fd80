#include "logform.h"

#include <QListWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace korvane {
namespace {

// Draws every row in the list's own colours, whether selected or focused or not.
class TUnselectedRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  }
};

}  // namespace

TLogForm::TLogForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TLogForm"));
  setWindowTitle(QStringLiteral("Korvane Activity Log"));
  logListBox_ = new QListWidget(this);
  logListBox_->setObjectName(QStringLiteral("LogListBox"));
  logListBox_->setUniformItemSizes(true);
  // The selection only keeps the newest line in view; rows are drawn without it.
  logListBox_->setItemDelegate(new TUnselectedRowDelegate(logListBox_));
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
