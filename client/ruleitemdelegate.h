// Paints the cells of the rule list: the alternating row colours, the selection, the colours
// of watchdogs that need attention, the state's icon beside its word, and the grey of rows
// that show what was known before the connection was lost. GUI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace korvane {

class TRuleItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 18;
  static constexpr int kTextIndent = 5;  // from the left edge of each cell

  static constexpr QRgb kSelected = 0x8C8C8C;
  static constexpr QRgb kEvenRow = 0xFFFFFF;
  static constexpr QRgb kOddRow = 0xF5F5F5;
  static constexpr QRgb kStaleText = 0x808080;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The row's background and text colours as painted; rows alternate by their place in the
  // view (`index` is the view's).
  struct TRowColours {
    QColor Background;
    QColor Text;
  };
  static TRowColours RowColours(const QModelIndex& index, bool selected);
};

}  // namespace korvane
