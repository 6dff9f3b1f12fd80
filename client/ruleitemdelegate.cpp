/*
 * Paints the rule list's cells by hand. RowColours picks the background from the selection and the
 * row's parity, lets the model's state colour replace the background or, on a selected row, the
 * text, and greys the text of stale rows. paint uses those colours, sets stale rows in italics,
 * draws the decoration icon at the left, then the elided text, and a dotted focus frame around the
 * first column's cell. sizeHint returns the width that the text and the icon need, and at least
 * the designed row height.
 */
#include "ruleitemdelegate.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "rulelistmodel.h"

namespace korvane {
namespace {

constexpr int kIconSize = 14;

}  // namespace

TRuleItemDelegate::TRowColours TRuleItemDelegate::RowColours(const QModelIndex& index,
                                                             bool selected) {
  // Row 0 counts as even, so rows 0, 2 and 4 are white and 1, 3 and 5 light grey, counted in the
  // view, so the stripes stay regular after filtering or sorting.
  TRowColours colours{QColor::fromRgb(selected               ? kSelected
                                      : index.row() % 2 == 0 ? kEvenRow
                                                             : kOddRow),
                      selected ? QColor(Qt::white) : QColor(Qt::black)};
  const QVariant state = index.data(TRuleListModel::StateColourRole);
  if (state.isValid()) {
    // On the grey of the selection the state colour marks the text instead.
    (selected ? colours.Text : colours.Background) = state.value<QColor>();
  }
  // Stale grey is not applied to selected rows, whose text is white or the state colour.
  if (index.data(TRuleListModel::StaleRole).toBool() && !selected) {
    colours.Text = QColor::fromRgb(kStaleText);
  }
  return colours;
}

void TRuleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const TRowColours colours = RowColours(index, selected);
  // save and restore keep this cell's pen and font from carrying over to the next cell painted.
  painter->save();
  painter->fillRect(option.rect, colours.Background);
  painter->setPen(colours.Text);
  QFont font = option.font;
  font.setItalic(index.data(TRuleListModel::StaleRole).toBool());
  painter->setFont(font);

  // The indent on the left and 2 pixels on the right: a cell from x 100 to 199 keeps its text
  // between 105 and 197.
  QRect cell = option.rect.adjusted(kTextIndent, 0, -2, 0);
  const QVariant icon = index.data(Qt::DecorationRole);
  // A cell without a decoration gives an invalid variant and skips the icon.
  if (icon.canConvert<QIcon>()) {
    // Centred vertically: in an 18-pixel cell the 14-pixel icon starts 2 pixels down.
    const QRect iconRect(cell.left(), cell.top() + (cell.height() - kIconSize) / 2, kIconSize,
                         kIconSize);
    icon.value<QIcon>().paint(painter, iconRect);
    // Text starts 5 pixels after the icon, the same 5 that sizeHint adds.
    cell.setLeft(iconRect.right() + 5);
  }
  const QString text =
      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, cell.width());
  painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
  if (option.state.testFlag(QStyle::State_HasFocus) && index.column() == 0) {
    // The keyboard's place in the list, for multi-selection with Ctrl and Space.
    painter->setPen(QPen(colours.Text, 1, Qt::DotLine));
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

QSize TRuleItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  // The designed row height, unless the font needs more.
  const int width = option.fontMetrics.horizontalAdvance(index.data().toString()) +
                    2 * kTextIndent +
                    (index.data(Qt::DecorationRole).isValid() ? kIconSize + 5 : 0);
  // For example, a font 16 pixels high gives max(18, 20) = 20.
  return {width, std::max(kRowHeight, option.fontMetrics.height() + 4)};
}

}  // namespace korvane
