// The client's copy of the service's rule list with each rule's live state, as the rule list
// shows it. The list changes only as the service announces; the model owns its rules.
// GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rule.h"
#include "valuedata.h"

namespace korvane {

class TRuleListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NumberRole = Qt::UserRole + 1,  // "No." column: row + 1
    NameRole,
    ConditionRole,  // the condition column's text, with the live state
    ActionRole,
    // QColor of a watchdog row whose state needs attention; invalid for other rows
    StateColourRole,
    RuleIdRole,
  };

  static constexpr QRgb kAttention = 0xFFFFCC;  // alarm and count disagree: light yellow
  static constexpr QRgb kAlarm = 0xF4BBDA;      // in alarm: pink

  explicit TRuleListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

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

  bool Empty() const { return rows_.empty(); }
  // The rule of `row`, or null.
  const TRule* RuleAt(int row) const;
  // The row of the rule numbered `id`, or -1.
  int RowOf(int32_t id) const;

 private:
  struct TRow {
    std::unique_ptr<TRule> Rule;
    TValueData Live;  // the last value report; default: state unknown
  };

  void RowChanged(int row);

  std::vector<TRow> rows_;
};

}  // namespace korvane
