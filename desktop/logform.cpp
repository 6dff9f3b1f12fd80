#include "logform.h"

#include <QCloseEvent>
#include <QStyledItemDelegate>

#include "loglist.h"
#include "ui_logform.h"

namespace korvane {
namespace {

// Draws every row in the list's own colours, whether it is the current row or not: the
// current row only keeps the newest line in view.
class TPlainRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  }
};

}  // namespace

TLogForm::TLogForm(QWidget* owner) : QWidget(owner, Qt::Window), ui_(new Ui::TLogForm) {
  ui_->setupUi(this);
  ui_->LogListBox->setItemDelegate(new TPlainRowDelegate(ui_->LogListBox));
}

TLogForm::~TLogForm() = default;

void TLogForm::AddLine(const QString& line) {
  AppendLogLine(*ui_->LogListBox, line);
}

QListWidget& TLogForm::List() const {
  return *ui_->LogListBox;
}

void TLogForm::closeEvent(QCloseEvent* event) {
  event->accept();
  QWidget::closeEvent(event);
  emit Hidden();
}

}  // namespace korvane
