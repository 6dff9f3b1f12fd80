/*
 * Holds the pop-up's rows, each an event with its rule ID and, for alarms, the alarm itself.
 * Append and UpdateAlarm merge an alarm and the events of its rule, sensor and IP into one row.
 * Bound trims to maxRows_, sparing unacknowledged alarms longest, and Clear keeps only those.
 * AlarmsChanged fires whenever alarm rows change, and UnacknowledgedCount counts them.
 */
#include "eventlistmodel.h"

#include <chrono>
#include <vector>

#include "datetime.h"
#include "eventtext.h"

namespace korvane {
namespace {

// The two states an alarm's events carry: "alarm" opens, "normal" clears.
bool IsAlarmState(const std::string& state) {
  return state == "alarm" || state == "normal";
}

}  // namespace

QString AlarmStatePrefix(const TAlarm& alarm) {
  // An open unacknowledged alarm gives "[unacknowledged] ". A cleared one acknowledged by
  // "operator" gives "[cleared, acknowledged by operator] ".
  QString state = alarm.IsOpen() ? QString() : QStringLiteral("cleared, ");
  state += alarm.IsAcknowledged()
               ? QStringLiteral("acknowledged by ") + QString::fromStdString(alarm.AckBy)
               : QStringLiteral("unacknowledged");
  return QStringLiteral("[%1] ").arg(state);
}

std::unique_ptr<TRuleData> EventOfAlarm(const TAlarm& alarm) {
  // An alarm whose source is its own IP is taken as a device watchdog's. LastSeen, in seconds as a
  // double, becomes a system-clock time.
  auto event = std::make_unique<TRuleData>(alarm.IP == alarm.Source ? esDeviceWatchdog : 0, 0);
  const auto seen = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(alarm.LastSeen));
  event->Time = ToDateTime(TSystemTime(seen));
  event->RuleName = alarm.RuleName;
  event->SensorName = alarm.Source;
  event->DeviceName = alarm.DeviceName;
  event->IP = alarm.IP;
  event->MAC = alarm.MAC;
  event->State = alarm.IsOpen() ? "alarm" : "normal";
  event->Value = alarm.Value;
  event->Unit = alarm.Unit;
  return event;
}

TEventListModel::TEventListModel(QObject* parent, size_t maxRows)
    : QAbstractListModel(parent), maxRows_(maxRows) {}

TEventListModel::~TEventListModel() = default;

int TEventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TEventListModel::data(const QModelIndex& index, int role) const {
  // Event() checks the row's range itself, so reading it before the validity test is harmless.
  const TRuleData* event = Event(index.row());
  // The tip shows a row too long for the list's width.
  if (!index.isValid() || event == nullptr ||
      (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
    return {};
  }
  const TAlarm* alarm = Alarm(index.row());
  return alarm != nullptr ? AlarmStatePrefix(*alarm) + EventRowText(*event) : EventRowText(*event);
}

int TEventListModel::RowOfAlarm(int32_t id) const {
  for (size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].Alarm && rows_[row].Alarm->ID == id) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

int TEventListModel::RowOfEventOf(const TAlarm& alarm) const {
  // Walks from the newest row back, so the latest matching plain event is adopted.
  for (size_t row = rows_.size(); row-- > 0;) {
    const TRow& candidate = rows_[row];
    if (!candidate.Alarm && candidate.RuleId == alarm.RuleID &&
        IsAlarmState(candidate.Event->State) && candidate.Event->SensorName == alarm.Source &&
        candidate.Event->IP == alarm.IP) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

int TEventListModel::RowOfAlarmOf(const TRuleData& event, int32_t ruleId) const {
  if (!IsAlarmState(event.State)) {
    return -1;
  }
  for (size_t row = rows_.size(); row-- > 0;) {
    const TRow& candidate = rows_[row];
    if (!candidate.Alarm || candidate.RuleId != ruleId) {
      continue;
    }
    // A device watchdog's event is about several devices: it joins its rule's latest alarm.
    if (event.Source == esDeviceWatchdog ||
        (candidate.Alarm->Source == event.SensorName && candidate.Alarm->IP == event.IP)) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

int TEventListModel::Append(std::unique_ptr<TRuleData> event, int32_t ruleId) {
  // An event of an existing alarm's rule, sensor and IP replaces that row's event, so the row
  // count does not grow.
  if (const int row = RowOfAlarmOf(*event, ruleId); row >= 0) {
    rows_[static_cast<size_t>(row)].Event = std::move(event);
    emit dataChanged(index(row), index(row));
    return row;
  }
  const int row = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), row, row);
  rows_.push_back({std::move(event), ruleId, std::nullopt});
  endInsertRows();
  Bound();
  // Bound may have dropped rows, so the last index is taken after it and not from `row`.
  return static_cast<int>(rows_.size()) - 1;
}

int TEventListModel::UpdateAlarm(const TAlarm& alarm) {
  int row = RowOfAlarm(alarm.ID);
  if (alarm.Transition == alRemoved) {
    if (row >= 0) {
      RemoveRow(row);
      emit AlarmsChanged();
    }
    return -1;
  }
  if (row < 0) {
    // Only alarms that need someone come into the list.
    if (alarm.IsAcknowledged()) {
      return -1;
    }
    // An event row of this alarm's rule, sensor and IP turns into the alarm's row instead of a
    // second row being added.
    row = RowOfEventOf(alarm);
    if (row < 0) {
      row = static_cast<int>(rows_.size());
      beginInsertRows(QModelIndex(), row, row);
      rows_.push_back({EventOfAlarm(alarm), alarm.RuleID, alarm});
      endInsertRows();
      Bound();
      emit AlarmsChanged();
      // Looked up again because Bound may have removed earlier rows and shifted this one.
      return RowOfAlarm(alarm.ID);
    }
  }
  rows_[static_cast<size_t>(row)].Alarm = alarm;
  emit dataChanged(index(row), index(row));
  emit AlarmsChanged();
  return row;
}

void TEventListModel::RemoveRow(int row) {
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TEventListModel::Bound() {
  while (rows_.size() > maxRows_) {
    int victim = -1;
    // The oldest acknowledged alarm, else the oldest event, else the oldest alarm.
    for (size_t row = 0; row < rows_.size() && victim < 0; ++row) {
      if (rows_[row].Alarm && rows_[row].Alarm->IsAcknowledged()) {
        victim = static_cast<int>(row);
      }
    }
    for (size_t row = 0; row < rows_.size() && victim < 0; ++row) {
      if (!rows_[row].Alarm) {
        victim = static_cast<int>(row);
      }
    }
    // With neither found, every row is an unacknowledged alarm, and the oldest one goes.
    RemoveRow(victim < 0 ? 0 : victim);
  }
}

void TEventListModel::Clear() {
  beginResetModel();
  // A reset, because rows are erased from anywhere in the list in one step.
  std::erase_if(rows_, [](const TRow& row) { return !row.Alarm || row.Alarm->IsAcknowledged(); });
  endResetModel();
  emit AlarmsChanged();
}

const TRuleData* TEventListModel::Event(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
    return nullptr;
  }
  return rows_[static_cast<size_t>(row)].Event.get();
}

int32_t TEventListModel::RuleId(int row) const {
  // 0 for a row out of range.
  return Event(row) != nullptr ? rows_[static_cast<size_t>(row)].RuleId : 0;
}

const TAlarm* TEventListModel::Alarm(int row) const {
  if (Event(row) == nullptr || !rows_[static_cast<size_t>(row)].Alarm) {
    return nullptr;
  }
  return &*rows_[static_cast<size_t>(row)].Alarm;
}

int TEventListModel::UnacknowledgedCount() const {
  int count = 0;
  for (const TRow& row : rows_) {
    count += row.Alarm && !row.Alarm->IsAcknowledged() ? 1 : 0;
  }
  return count;
}

}  // namespace korvane
