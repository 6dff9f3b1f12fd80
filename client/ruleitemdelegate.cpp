#include "ruleitemdelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "rulelistmodel.h"

namespace korvane {

TRuleItemDelegate::TRuleItemDelegate(const QHeaderView& header, QObject* parent)
    : QStyledItemDelegate(parent), header_(header) {}

TRuleItemDelegate::TRowColours TRuleItemDelegate::RowColours(const QModelIndex& index,
                                                             bool selected) {
  TRowColours colours{QColor::fromRgb(selected               ? kSelected
                                      : index.row() % 2 == 0 ? kEvenRow
                                                             : kOddRow),
                      selected ? QColor(Qt::white) : QColor(Qt::black)};
  const QVariant state = index.data(TRuleListModel::StateColourRole);
  if (state.isValid()) {
    // On the grey of the selection the state colour marks the text instead.
    (selected ? colours.Text : colours.Background) = state.value<QColor>();
  }
  return colours;
}

void TRuleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const TRowColours colours = RowColours(index, selected);
  painter->save();
  painter->fillRect(option.rect, colours.Background);
  painter->setPen(colours.Text);
  painter->setFont(option.font);

  const QVariant columns[] = {
      index.data(TRuleListModel::NumberRole), index.data(TRuleListModel::NameRole),
      index.data(TRuleListModel::ConditionRole), index.data(TRuleListModel::ActionRole)};
  const int scroll = header_.offset();
  for (int section = 0; section < header_.count() && section < 4; ++section) {
    const int left = option.rect.left() + header_.sectionPosition(section) - scroll;
    const QRect cell(left + kTextIndent, option.rect.top(),
                     header_.sectionSize(section) - kTextIndent, option.rect.height());
    const QString text =
        option.fontMetrics.elidedText(columns[section].toString(), Qt::ElideRight, cell.width());
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  painter->restore();
}

QSize TRuleItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& /*index*/) const {
  // The designed row height, unless the font needs more.
  return {header_.length(), std::max(kRowHeight, option.fontMetrics.height() + 2)};
}

}  // namespace korvane
