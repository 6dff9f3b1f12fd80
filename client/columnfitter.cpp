/*
 * Keeps one tree-view column filling the viewport: an event filter on the viewport refits on every
 * resize, and Fit gives the column what the visible other sections leave.
 */
#include "columnfitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace korvane {

TColumnFitter::TColumnFitter(QTreeView& view, int column) : view_(view), column_(column) {
  view_.header()->setStretchLastSection(false);
  view_.viewport()->installEventFilter(this);
}

TColumnFitter::~TColumnFitter() {
  view_.viewport()->removeEventFilter(this);
}

void TColumnFitter::Fit() {
  const QHeaderView& header = *view_.header();
  int others = 0;
  for (int section = 0; section < header.count(); ++section) {
    if (section != column_ && !header.isSectionHidden(section)) {
      others += header.sectionSize(section);
    }
  }
  // Example: a 700-pixel viewport with other columns of 250 and 200 gives 250; at 400 pixels the
  // rest would be -50, so 120 is used.
  view_.header()->resizeSection(column_,
                                std::max(kMinimumWidth, view_.viewport()->width() - others));
}

bool TColumnFitter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_.viewport() && event->type() == QEvent::Resize) {
    Fit();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace korvane
