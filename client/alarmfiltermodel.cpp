/*
 * A proxy over TAlarmListModel that keeps rows of the chosen kind containing the search text, and
 * sorts them with the source model's Less. Changing either filter input reruns only the row
 * filter, not the sort setup.
 */
#include "alarmfiltermodel.h"

#include "alarmlistmodel.h"

namespace korvane {

TAlarmFilterModel::TAlarmFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(TAlarmListModel::SortRole);
}

void TAlarmFilterModel::SetText(const QString& text) {
  const QString lower = text.trimmed().toLower();
  // The text is stored trimmed and lowercased, so a change only in case or surrounding blanks does
  // not refilter.
  if (lower != text_) {
    text_ = lower;
    invalidateRowsFilter();
  }
}

void TAlarmFilterModel::SetKind(Kind kind) {
  if (kind != kind_) {
    kind_ = kind;
    invalidateRowsFilter();
  }
}

bool TAlarmFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
  const auto state = static_cast<TAlarmState>(row.data(TAlarmListModel::StateRole).toInt());
  // Open passes Open and Acknowledged rows, Unacknowledged passes Open and Cleared rows, and All
  // skips both tests.
  if (kind_ == Kind::Open && state != TAlarmState::Open && state != TAlarmState::Acknowledged) {
    return false;
  }
  if (kind_ == Kind::Unacknowledged && state != TAlarmState::Open &&
      state != TAlarmState::Cleared) {
    return false;
  }
  // SearchRole text is already lower case, so this case-sensitive match against the lowercased
  // text_ behaves as a case-insensitive search.
  return text_.isEmpty() ||
         row.data(TAlarmListModel::SearchRole).toString().contains(text_, Qt::CaseSensitive);
}

bool TAlarmFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // When the source is TAlarmListModel, rows are compared by its precomputed values and keys; any
  // other source falls back to the base comparison by SortRole.
  if (const auto* alarms = qobject_cast<const TAlarmListModel*>(sourceModel())) {
    return alarms->Less(left.row(), right.row(), left.column());
  }
  return QSortFilterProxyModel::lessThan(left, right);
}

}  // namespace korvane
