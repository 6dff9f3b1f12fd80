// What the rule list shows of the rules: those that hold the searched text (in their name,
// condition, action, state or number) and match the chosen condition type, action type and
// state, sorted by any column. Sits between the rule list model and the view; the list's
// order is the service's until a column is sorted. GUI thread only.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>
#include <QString>
#include <optional>

#include "rulestate.h"

namespace korvane {

class TRuleFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TRuleFilterModel(QObject* parent = nullptr);

  // Case does not matter; blanks around the text are ignored; empty: every rule.
  void SetText(const QString& text);
  // nullopt: any.
  void SetConditionType(std::optional<int> type);
  void SetActionType(std::optional<int> type);
  void SetState(std::optional<TRuleState> state);
  // Whether any filter is set.
  bool Filtering() const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  void Refilter();

  QCollator collator_;
  QString text_;
  std::optional<int> conditionType_;
  std::optional<int> actionType_;
  std::optional<TRuleState> state_;
};

}  // namespace korvane
