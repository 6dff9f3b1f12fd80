// Paints the rows of the event list from their records: alternating white and light grey
// rows, a grey selected row with white text, and the row's pieces in normal and bold type.
#pragma once

#include <QStyledItemDelegate>

namespace korvane {

class TEventListModel;

class TEventRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 15;  // at least; more when the font needs it

  // `model` holds the records; it must outlive the delegate.
  TEventRowDelegate(const TEventListModel& model, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const TEventListModel& model_;
};

}  // namespace korvane
