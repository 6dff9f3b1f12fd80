// The client's copy of the service's rule list with each rule's live state, one row per rule
// in the service's order and one column per thing the list shows. The list changes only as
// the service announces; the model owns its rules. Texts are kept per row, so that filtering
// and sorting hundreds of rules reads no rule twice. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rule.h"
#include "rulestate.h"
#include "valuedata.h"

namespace korvane {

class TRuleListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    NumberColumn,  // "No.": the place in the service's list, from 1
    IdColumn,      // "ID": the rule number the service, korvanectl and the log use
    NameColumn,
    StateColumn,
    ConditionColumn,
    ActionColumn,
    ColumnCount,
  };

  // Roles answer for a row whatever the column.
  enum Role {
    NumberRole = Qt::UserRole + 1,  // row + 1
    NameRole,
    ConditionRole,  // the condition column's text, with the live state
    ActionRole,
    // QColor of a watchdog row whose state needs attention; invalid for other rows
    StateColourRole,
    RuleIdRole,
    StateRole,  // int of TRuleState
    ConditionTypeRole,
    ActionTypeRole,
    StaleRole,  // bool: the connection is lost and the row shows its last known state
    SortRole,   // the column's value for sorting: numbers as numbers, states by urgency
  };

  static constexpr QRgb kAttention = 0xFFFFCC;  // alarm and count disagree: light yellow
  static constexpr QRgb kAlarm = 0xF4BBDA;      // in alarm: pink

  explicit TRuleListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The colour of a watchdog row in state `state` (-1 unknown, 0 normal, 1 alarm) with
  // `alarmCount` devices in alarm; none when the row keeps its plain colours.
  static std::optional<QColor> StateColour(int32_t state, int32_t alarmCount);

  // Appends a rule the service announced.
  void Append(std::unique_ptr<TRule> rule);
  // Reads an announced change into the rule numbered `id`; false when there is none or the
  // record does not read.
  bool Change(int32_t id, const uint8_t* body, int length);
  // Removes and frees the rule numbered `id`; false when there is none.
  bool Remove(int32_t id);
  // The rule's live state from a value report; false when there is no rule `id`.
  bool SetValue(int32_t id, const TValueData& value);
  void Clear();
  // Marks every row as showing what was known when the connection was lost (or not).
  void SetStale(bool stale);
  bool Stale() const { return stale_; }

  bool Empty() const { return rows_.empty(); }
  // The rule of `row`, or null.
  const TRule* RuleAt(int row) const;
  // The row of the rule numbered `id`, or -1.
  int RowOf(int32_t id) const;

 private:
  struct TRow {
    std::unique_ptr<TRule> Rule;
    TValueData Live;  // the last value report; default: state unknown
    QString Condition;
    QString Action;
    TRuleState State = TRuleState::Unknown;
  };

  static void Describe(TRow& row);
  QVariant Display(const TRow& row, int rowIndex, int column) const;
  QVariant SortValue(const TRow& row, int rowIndex, int column) const;
  void RowChanged(int row);

  std::vector<TRow> rows_;
  bool stale_ = false;
};

}  // namespace korvane
