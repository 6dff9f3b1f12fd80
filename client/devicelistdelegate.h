// Paints the rows of the device dialog's list: tick box, "address:port", the device's name
// and "Local device" in columns, alternating row colours.
#pragma once

#include <QStyledItemDelegate>

namespace korvane {

class TDeviceListDelegate : public QStyledItemDelegate {
 public:
  // Item data of the list's rows besides the text and the tick.
  enum TRole { kNameRole = Qt::UserRole, kAddressRole, kPortRole, kLocalRole };
  static constexpr int kRowHeight = 18;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace korvane
