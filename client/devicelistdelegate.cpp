/*
 * Paints each device row by hand: a background, a check indicator drawn by the widget's style,
 * then the address, name and local mark as text columns at fixed x offsets. All painting sits
 * between save() and restore(), so pen changes do not carry over to the next row. sizeHint keeps
 * the base class's width but gives every row kRowHeight.
 */
#include "devicelistdelegate.h"

#include <QApplication>
#include <QPainter>

namespace korvane {
namespace {

constexpr int kAddressX = 18;
constexpr int kNameX = 150;
constexpr int kLocalX = 350;
const QColor kSelectedRow(160, 160, 160);
const QColor kOddRow(245, 245, 245);

}  // namespace

void TDeviceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const QRect row = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  // A selected row is grey whatever its position; otherwise rows 1, 3, 5… are light grey and rows
  // 0, 2, 4… white.
  painter->fillRect(row, selected ? kSelectedRow : index.row() % 2 == 1 ? kOddRow : Qt::white);

  QStyleOptionViewItem check = option;
  initStyleOption(&check, index);
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  // The indicator goes where the style places an item's check box, not at a fixed offset.
  check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &check, option.widget);
  // Focus is removed so the indicator draws no focus frame of its own.
  check.state &= ~QStyle::State_HasFocus;
  // Only Qt::Checked shows as ticked; a partially checked or missing value draws as unticked.
  check.state |=
      index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, option.widget);

  painter->setPen(selected ? Qt::white : option.palette.color(QPalette::Text));
  // Vertically centred as the designed rows are: top + height / 2 - height of "A" / 2.
  const int baseline =
      row.top() + row.height() / 2 - option.fontMetrics.height() / 2 + option.fontMetrics.ascent();
  // With a row at x 0, the address starts at x 18, the name at 150 and the local mark at 350,
  // whatever the text widths, so long text can run into the next column.
  const QString address = index.data(kAddressRole).toString() + QLatin1Char(':') +
                          QString::number(index.data(kPortRole).toInt());
  painter->drawText(row.left() + kAddressX, baseline, address);
  painter->drawText(row.left() + kNameX, baseline, index.data(kNameRole).toString());
  if (index.data(kLocalRole).toBool()) {
    painter->drawText(row.left() + kLocalX, baseline, QStringLiteral("Local device"));
  }
  painter->restore();
}

QSize TDeviceListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(kRowHeight);
  return size;
}

}  // namespace korvane
