/*
 * Filters and sorts the rule list model's rows for the view. Each setter stores its criterion and
 * re-runs the row filter only when the value changed. filterAcceptsRow checks the condition type,
 * action type and state roles first, then looks for the text in five display columns. Sorting
 * reads SortRole, compares two integers as numbers and anything else with a case-insensitive
 * numeric collator, and breaks ties by source row.
 */
#include "rulefiltermodel.h"

#include "rulelistmodel.h"

namespace korvane {

TRuleFilterModel::TRuleFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  // SortRole gives the state column an integer, so states sort by number rather than by word.
  setSortRole(TRuleListModel::SortRole);
  // "Rack 9" before "Rack 10", whatever the case.
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  collator_.setNumericMode(true);
  // Live values change the state column many times a second with hundreds of watchdogs: the
  // rows keep their places until the user sorts again.
  setDynamicSortFilter(false);
}

void TRuleFilterModel::SetText(const QString& text) {
  // Trimming before the comparison means adding a blank to the search text does not re-run the
  // filter.
  const QString trimmed = text.trimmed();
  if (trimmed != text_) {
    text_ = trimmed;
    Refilter();
  }
}

void TRuleFilterModel::SetConditionType(std::optional<int> type) {
  if (type != conditionType_) {
    conditionType_ = type;
    Refilter();
  }
}

void TRuleFilterModel::SetActionType(std::optional<int> type) {
  if (type != actionType_) {
    actionType_ = type;
    Refilter();
  }
}

void TRuleFilterModel::SetState(std::optional<TRuleState> state) {
  if (state != state_) {
    state_ = state;
    Refilter();
  }
}

bool TRuleFilterModel::Filtering() const {
  // An optional counts as set when it holds a value, even 0.
  return !text_.isEmpty() || conditionType_ || actionType_ || state_;
}

void TRuleFilterModel::Refilter() {
  // Re-runs filterAcceptsRow for the rows without re-sorting them.
  invalidateRowsFilter();
}

bool TRuleFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel& rules = *sourceModel();
  const QModelIndex row = rules.index(sourceRow, 0, sourceParent);
  // Unset criteria are skipped and every set one must match, so the filters combine with AND.
  if (conditionType_ && row.data(TRuleListModel::ConditionTypeRole).toInt() != *conditionType_) {
    return false;
  }
  if (actionType_ && row.data(TRuleListModel::ActionTypeRole).toInt() != *actionType_) {
    return false;
  }
  if (state_ && row.data(TRuleListModel::StateRole).toInt() != static_cast<int>(*state_)) {
    return false;
  }
  if (text_.isEmpty()) {
    return true;
  }
  // The number column is not searched; it only counts rows.
  for (const int column :
       {TRuleListModel::IdColumn, TRuleListModel::NameColumn, TRuleListModel::StateColumn,
        TRuleListModel::ConditionColumn, TRuleListModel::ActionColumn}) {
    if (rules.index(sourceRow, column, sourceParent)
            .data()
            .toString()
            .contains(text_, Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

bool TRuleFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(sortRole());
  const QVariant b = right.data(sortRole());
  // IDs, row numbers and states are ints, so 9 sorts before 10.
  if (a.typeId() == QMetaType::Int && b.typeId() == QMetaType::Int) {
    return a.toInt() < b.toInt();
  }
  // In numeric mode "Rack 9" and "rack 10" compare 9 with 10 as numbers, whatever the case.
  const int order = collator_.compare(a.toString(), b.toString());
  if (order != 0) {
    return order < 0;
  }
  // Equal texts keep the service's order.
  return left.row() < right.row();
}

}  // namespace korvane
