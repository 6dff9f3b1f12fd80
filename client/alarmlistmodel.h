// The client's copy of the service's alarm table: one row per alarm, in the order the service
// listed or raised them, with the texts of every column kept per row (filtering and sorting a
// thousand alarms reads no alarm twice) and whether a mute in force holds its rule or device.
// The rows change only as the service pushes alarm changes and mute lists. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QIcon>
#include <QString>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "alarm.h"
#include "mutelist.h"

namespace korvane {

// What an alarm needs from the operator, in a word and an icon.
enum class TAlarmState {
  Open,          // open and not acknowledged
  Acknowledged,  // open, someone has seen it
  Cleared,       // closed, not acknowledged
  Closed,        // closed and acknowledged
};

TAlarmState AlarmStateOf(const TAlarm& alarm);
// "Open", "Acknowledged", "Cleared", "Cleared, acknowledged".
QString AlarmStateText(TAlarmState state);
QIcon AlarmStateIcon(TAlarmState state);
// A time of the alarm records (seconds since 1970, UTC) as local "yyyy-MM-dd HH:mm:ss"; ""
// for 0.
QString AlarmTimeText(double seconds);

class TAlarmListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    IdColumn,
    StateColumn,
    RuleColumn,
    DeviceColumn,
    SourceColumn,
    ValueColumn,
    FirstSeenColumn,
    LastSeenColumn,
    CountColumn,
    AckByColumn,
    AckUntilColumn,
    MutedColumn,
    ColumnCount,
  };

  enum Role {
    AlarmIdRole = Qt::UserRole + 1,
    StateRole,   // int of TAlarmState
    SortRole,    // the column's value for sorting: numbers and times as numbers
    SearchRole,  // every column's text in lower case, for the find field
  };

  explicit TAlarmListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The alarm as the service sent it last: added, replaced, or removed (transition
  // alRemoved).
  void Update(const TAlarm& alarm);
  // Several at once (a listed table), with one reset of the view.
  void UpdateAll(const std::vector<TAlarm>& alarms);
  void Clear();
  // The mutes in force: the muted column follows them.
  void SetMutes(const TMuteList& mutes);
  const TMuteList& Mutes() const { return mutes_; }

  // The alarm of `row`, or null.
  const TAlarm* AlarmAt(int row) const;
  // The row of alarm `id`, or -1.
  int RowOf(int32_t id) const;
  // Whether row `a` sorts before row `b` by `column`: numbers and times as numbers, texts
  // without case and with their numbers in numeric order. Reads only what each row keeps, so
  // that sorting a thousand alarms makes no texts.
  bool Less(int a, int b, int column) const;
  int OpenCount() const { return open_; }
  int UnacknowledgedCount() const { return unacknowledged_; }

 signals:
  // The counts may have changed.
  void CountsChanged();

 private:
  struct TRow {
    TAlarm Alarm;
    TAlarmState State = TAlarmState::Open;
    std::array<QString, ColumnCount> Texts;
    std::vector<QCollatorSortKey> TextKeys;  // the sort key of every column's text
    QString Search;
  };

  void Describe(TRow& row) const;
  void Recount();
  void Put(const TAlarm& alarm, bool signal);

  QCollator collator_;
  std::vector<TRow> rows_;
  std::unordered_map<int32_t, int> rowOf_;
  TMuteList mutes_;
  int open_ = 0;
  int unacknowledged_ = 0;
};

}  // namespace korvane
