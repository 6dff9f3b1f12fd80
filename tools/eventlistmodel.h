// The pop-up's list: the events received since the tray started, oldest first, and the
// alarms that still need someone. An event that belongs to an alarm does not get a row of its
// own: it becomes the latest event of its alarm's row, which stays in the list until the
// alarm is acknowledged, also after it clears, and shows the alarm's state. Events that are no
// alarm keep one row each. The list is bounded: beyond kMaxRows the oldest acknowledged rows
// go first, then the oldest events; an unacknowledged alarm goes only when nothing else is
// left. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "alarm.h"
#include "ruledata.h"

namespace korvane {

class TEventListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr size_t kMaxRows = 500;

  explicit TEventListModel(QObject* parent = nullptr, size_t maxRows = kMaxRows);
  ~TEventListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Qt::DisplayRole and Qt::ToolTipRole: the row as plain text (the delegate paints it in
  // pieces), an alarm's row led by the alarm's state.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Adds `event` of rule `ruleId`: to the row of its alarm when one is listed, else as the
  // last row. Its row number.
  int Append(std::unique_ptr<TRuleData> event, int32_t ruleId = 0);
  // The alarm as the service sent it last: its row follows it; a new unacknowledged alarm
  // takes the row of its event (when that came first) or a new row; a removed alarm's row
  // goes. The row, or -1 when the alarm has none.
  int UpdateAlarm(const TAlarm& alarm);
  // Removes every row but those of unacknowledged alarms.
  void Clear();
  // The record of `row`, or null when there is no such row (-1: no selection).
  const TRuleData* Event(int row) const;
  // The number of the rule that sent the event of `row`; 0 when there is no such row.
  int32_t RuleId(int row) const;
  // The alarm of `row`, or null when the row is an event only.
  const TAlarm* Alarm(int row) const;
  int UnacknowledgedCount() const;
  // The row of alarm `id`, or -1.
  int RowOfAlarm(int32_t id) const;

 signals:
  // The number of unacknowledged alarms may have changed.
  void AlarmsChanged();

 private:
  struct TRow {
    std::unique_ptr<TRuleData> Event;
    int32_t RuleId = 0;
    std::optional<TAlarm> Alarm;
  };

  // The last event row that `alarm` is about, or -1.
  int RowOfEventOf(const TAlarm& alarm) const;
  // The row of an alarm that `event` of rule `ruleId` is about, or -1.
  int RowOfAlarmOf(const TRuleData& event, int32_t ruleId) const;
  void RemoveRow(int row);
  void Bound();

  std::vector<TRow> rows_;
  size_t maxRows_;
};

// What the list writes first on an alarm's row, where the row's width cannot hide it:
// "[unacknowledged] ", "[cleared, acknowledged by operator ...] ".
QString AlarmStatePrefix(const TAlarm& alarm);
// An event record that shows `alarm` as its last event would (for an alarm whose event the
// tray did not receive).
std::unique_ptr<TRuleData> EventOfAlarm(const TAlarm& alarm);

}  // namespace korvane
