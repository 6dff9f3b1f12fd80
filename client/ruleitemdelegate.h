// Paints one row of the rule list: its four columns at the sections of the list's header,
// the alternating row colours, the selection, and the colours of watchdogs that need
// attention. GUI thread only.
#pragma once

#include <QStyledItemDelegate>

class QHeaderView;

namespace korvane {

class TRuleItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 18;
  static constexpr int kTextIndent = 5;  // from the left edge of each header section

  static constexpr QRgb kSelected = 0x8C8C8C;
  static constexpr QRgb kEvenRow = 0xFFFFFF;
  static constexpr QRgb kOddRow = 0xF5F5F5;

  // `header` gives the columns; it must outlive the delegate (both belong to one window).
  explicit TRuleItemDelegate(const QHeaderView& header, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The row's background and text colours as painted.
  struct TRowColours {
    QColor Background;
    QColor Text;
  };
  static TRowColours RowColours(const QModelIndex& index, bool selected);

 private:
  const QHeaderView& header_;
};

}  // namespace korvane
