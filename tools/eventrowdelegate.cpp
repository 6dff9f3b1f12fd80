/*
 * Paints each row of the event list straight from the model's records instead of from the model's
 * display text. The background alternates by row parity unless the row is selected. An alarm row
 * first gets its state prefix in bold, and then the pieces from EventRowPieces follow, all on one
 * shared baseline. The x position moves right by each run's measured width, so the runs join
 * without gaps. sizeHint gives every row the same height.
 */
#include "eventrowdelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "eventlistmodel.h"
#include "eventtext.h"

namespace korvane {
namespace {

const QColor kSelectedBackground(0x8C, 0x8C, 0x8C);
const QColor kOddBackground(0xF5, 0xF5, 0xF5);
const QColor kAlarmRed(0xC0, 0x00, 0x00);

}  // namespace

TEventRowDelegate::TEventRowDelegate(const TEventListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void TEventRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // Event returns null for a row the model does not have, and then nothing is painted at all, not
  // even the background.
  const TRuleData* event = model_.Event(index.row());
  if (event == nullptr) {
    return;
  }
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  // Row 0 is white, row 1 light grey, row 2 white again, so the colour depends only on the row's
  // position in the list.
  const QColor background =
      selected ? kSelectedBackground : (index.row() % 2 == 0 ? QColor(Qt::white) : kOddBackground);
  // The save and restore around the painting keep this row's pen, font and clip from leaking into
  // whatever the view paints next.
  painter->save();
  painter->fillRect(option.rect, background);
  painter->setPen(selected ? Qt::white : Qt::black);
  // A row longer than the view is cut at the row's rectangle instead of running over the
  // neighbouring rows.
  painter->setClipRect(option.rect);

  QFont bold = option.font;
  bold.setBold(true);
  // Every piece sits on one baseline, the row's text centred on the height of "A".
  const QFontMetrics metrics(option.font);
  // For example, a rectangle 15 pixels high and a font 13 high give a top 1 pixel below the
  // rectangle's top. The baseline then sits the font's ascent below that.
  const int top = option.rect.top() + (option.rect.height() - metrics.height()) / 2;
  const int baseline = top + metrics.ascent();
  int x = option.rect.left() + 2;
  if (const TAlarm* alarm = model_.Alarm(index.row())) {
    // The alarm's state first: red while nobody has acknowledged it.
    const QString state = AlarmStatePrefix(*alarm);
    painter->setPen(!selected && !alarm->IsAcknowledged() ? kAlarmRed
                                                          : (selected ? Qt::white : Qt::black));
    painter->setFont(bold);
    painter->drawText(x, baseline, state);
    // The prefix is measured in the bold font it was drawn in, so the first piece starts right
    // after it.
    x += QFontMetrics(bold).horizontalAdvance(state);
    // The alarm's red is reset so that the pieces after the prefix draw in the ordinary text
    // colour.
    painter->setPen(selected ? Qt::white : Qt::black);
  }
  for (const TRowPiece& piece : EventRowPieces(*event)) {
    const QFont& font = piece.Bold ? bold : option.font;
    painter->setFont(font);
    painter->drawText(x, baseline, piece.Text);
    // Each piece is measured in its own font, normal or bold, which is what makes the next piece
    // begin exactly where this one ended.
    x += QFontMetrics(font).horizontalAdvance(piece.Text);
  }
  painter->restore();
}

QSize TEventRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& /*index*/) const {
  // The height is never below kRowHeight. A font 16 pixels high gives 18. The width simply follows
  // the option's rectangle.
  const int height = std::max(kRowHeight, QFontMetrics(option.font).height() + 2);
  return {option.rect.width(), height};
}

}  // namespace korvane
