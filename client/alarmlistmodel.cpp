/*
 * Holds the alarm table as a vector of rows plus an ID-to-row map. For each row it precomputes the
 * state, column texts, collator sort keys and lowercase search text. Put is the single path for
 * adding, replacing and removing rows; Update sends view signals per row, and UpdateAll suppresses
 * them inside one model reset. Describe must run again whenever an alarm or the mute list changes,
 * because data and Less only read what it stored. After each change, Recount recomputes the open
 * and unacknowledged totals and signals them.
 */
#include "alarmlistmodel.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>

namespace korvane {
namespace {

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives "name (address)" when a device name is known, otherwise the address alone.
QString DeviceText(const TAlarm& alarm) {
  const QString address = Utf8(alarm.IP);
  return alarm.DeviceName.empty() ? address
                                  : QStringLiteral("%1 (%2)").arg(Utf8(alarm.DeviceName), address);
}

// Joins value and unit with one space, with no trailing space when the unit is empty.
QString ValueText(const TAlarm& alarm) {
  return alarm.Unit.empty() ? Utf8(alarm.Value) : Utf8(alarm.Value + " " + alarm.Unit);
}

}  // namespace

// Open or closed picks the pair of states; acknowledgement picks within the pair.
TAlarmState AlarmStateOf(const TAlarm& alarm) {
  if (alarm.IsOpen()) {
    return alarm.IsAcknowledged() ? TAlarmState::Acknowledged : TAlarmState::Open;
  }
  return alarm.IsAcknowledged() ? TAlarmState::Closed : TAlarmState::Cleared;
}

QString AlarmStateText(TAlarmState state) {
  switch (state) {
    case TAlarmState::Open:
      return QStringLiteral("Open");
    case TAlarmState::Acknowledged:
      return QStringLiteral("Acknowledged");
    case TAlarmState::Cleared:
      return QStringLiteral("Cleared");
    case TAlarmState::Closed:
      return QStringLiteral("Cleared, acknowledged");
  }
  return {};
}

QIcon AlarmStateIcon(TAlarmState state) {
  // Made once: a view asks for the icon of every row it paints, and each is an SVG to render.
  static const QIcon kIcons[] = {
      QIcon(QStringLiteral(":/STATE_ALARM")), QIcon(QStringLiteral(":/STATE_ACKNOWLEDGED")),
      QIcon(QStringLiteral(":/STATE_PENDING")), QIcon(QStringLiteral(":/STATE_NORMAL"))};
  // The icons are listed in the enum's order; a value outside it gets an empty icon.
  const auto index = static_cast<size_t>(state);
  return index < std::size(kIcons) ? kIcons[index] : QIcon();
}

// Zero or negative means no time and shows as empty. Seconds are scaled to milliseconds and
// truncated, so 1.9999 s becomes 1999 ms.
QString AlarmTimeText(double seconds) {
  if (seconds <= 0.0) {
    return {};
  }
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0))
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TAlarmListModel::TAlarmListModel(QObject* parent) : QAbstractTableModel(parent) {
  // Case-insensitive numeric collation sorts "Rack 2" before "Rack 10" and treats "rack" and
  // "Rack" alike.
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  collator_.setNumericMode(true);
}

int TAlarmListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TAlarmListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TAlarmListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end return an empty value instead of reading outside the vector.
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const TRow& row = rows_[static_cast<size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return row.Texts[static_cast<size_t>(column)];
    case Qt::ToolTipRole:
      // Only the acknowledged-by cell shows the acknowledgement comment as its tooltip; every
      // other cell repeats its own text.
      if (column == AckByColumn && row.Alarm.IsAcknowledged() && !row.Alarm.AckComment.empty()) {
        return Utf8(row.Alarm.AckComment);
      }
      return row.Texts[static_cast<size_t>(column)];
    case Qt::DecorationRole:
      return column == StateColumn ? AlarmStateIcon(row.State) : QVariant();
    case Qt::TextAlignmentRole:
      return column == IdColumn || column == CountColumn
                 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                 : QVariant();
    case AlarmIdRole:
      return row.Alarm.ID;
    case StateRole:
      return static_cast<int>(row.State);
    case SearchRole:
      return row.Search;
    case SortRole:
      switch (column) {
        case IdColumn:
          return row.Alarm.ID;
        case StateColumn:
          return static_cast<int>(row.State);
        case FirstSeenColumn:
          return row.Alarm.FirstSeen;
        case LastSeenColumn:
          return row.Alarm.LastSeen;
        case CountColumn:
          return row.Alarm.Count;
        case AckUntilColumn:
          // Until clear after every expiry; not acknowledged first.
          return !row.Alarm.IsAcknowledged() ? -1.0
                 : row.Alarm.AckUntil > 0.0  ? row.Alarm.AckUntil
                                             : 1e300;
        default:
          return row.Texts[static_cast<size_t>(column)];
      }
    default:
      return {};
  }
}

QVariant TAlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return {};
  }
  static const char* const kTitles[ColumnCount] = {
      "ID",         "State",     "Rule",  "Device",          "Source", "Value",
      "First seen", "Last seen", "Count", "Acknowledged by", "Until",  "Muted"};
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

void TAlarmListModel::Describe(TRow& row) const {
  const TAlarm& alarm = row.Alarm;
  row.State = AlarmStateOf(alarm);
  auto& texts = row.Texts;
  texts[IdColumn] = QString::number(alarm.ID);
  texts[StateColumn] = AlarmStateText(row.State);
  texts[RuleColumn] = Utf8(alarm.RuleName);
  texts[DeviceColumn] = DeviceText(alarm);
  texts[SourceColumn] = Utf8(alarm.Source);
  texts[ValueColumn] = ValueText(alarm);
  texts[FirstSeenColumn] = AlarmTimeText(alarm.FirstSeen);
  texts[LastSeenColumn] = AlarmTimeText(alarm.LastSeen);
  texts[CountColumn] = QString::number(alarm.Count);
  texts[AckByColumn] = Utf8(alarm.AckBy);
  texts[AckUntilColumn] = !alarm.IsAcknowledged() ? QString()
                          : alarm.AckUntil > 0.0  ? AlarmTimeText(alarm.AckUntil)
                                                  : QStringLiteral("until clear");
  // The muted cell is filled from the mute matching the alarm's rule and address and shows that
  // mute's end time.
  const TAlarmMute* mute = mutes_.Find(alarm.RuleID, alarm.IP);
  texts[MutedColumn] =
      mute != nullptr ? QStringLiteral("until %1").arg(AlarmTimeText(mute->Until)) : QString();
  // Keeps one key per column, in column order, so Less can index TextKeys by column.
  row.TextKeys.clear();
  row.TextKeys.reserve(texts.size());
  for (const QString& text : texts) {
    row.TextKeys.push_back(collator_.sortKey(text));
  }
  QString search;
  // Each text ends with a newline, so a search cannot match across two columns: "Hot" and "Rack"
  // give "hot\nrack\n", which "trac" does not match.
  for (const QString& text : texts) {
    search += text;
    search += QLatin1Char('\n');
  }
  row.Search = search.toLower();
}

void TAlarmListModel::Put(const TAlarm& alarm, bool signal) {
  const auto found = rowOf_.find(alarm.ID);
  if (alarm.Transition == alRemoved) {
    // Removing an unknown ID does nothing. Erasing a row shifts every later row up by one, so each
    // stored index above it is decremented to keep rowOf_ matching rows_.
    if (found == rowOf_.end()) {
      return;
    }
    const int row = found->second;
    if (signal) {
      beginRemoveRows(QModelIndex(), row, row);
    }
    rows_.erase(rows_.begin() + row);
    rowOf_.erase(found);
    for (auto& [id, at] : rowOf_) {
      if (at > row) {
        --at;
      }
    }
    if (signal) {
      endRemoveRows();
    }
    return;
  }
  // The row is fully described before it replaces an existing row or is appended.
  TRow fresh;
  fresh.Alarm = alarm;
  Describe(fresh);
  // A known ID is replaced in place, keeping its row, and every column is reported as changed.
  if (found != rowOf_.end()) {
    const int row = found->second;
    rows_[static_cast<size_t>(row)] = std::move(fresh);
    if (signal) {
      emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    return;
  }
  // New alarms are appended, so rows stay in arrival order.
  const int row = static_cast<int>(rows_.size());
  if (signal) {
    beginInsertRows(QModelIndex(), row, row);
  }
  rows_.push_back(std::move(fresh));
  rowOf_.emplace(alarm.ID, row);
  if (signal) {
    endInsertRows();
  }
}

void TAlarmListModel::Update(const TAlarm& alarm) {
  Put(alarm, true);
  Recount();
}

void TAlarmListModel::UpdateAll(const std::vector<TAlarm>& alarms) {
  // Put runs with signals off because the reset already tells views that everything changed;
  // Recount runs once, after the reset ends.
  beginResetModel();
  for (const TAlarm& alarm : alarms) {
    Put(alarm, false);
  }
  endResetModel();
  Recount();
}

void TAlarmListModel::Clear() {
  beginResetModel();
  rows_.clear();
  rowOf_.clear();
  endResetModel();
  Recount();
}

void TAlarmListModel::SetMutes(const TMuteList& mutes) {
  mutes_ = mutes;
  // Every row is described again because the muted text, its sort key and the search text all
  // depend on the mutes.
  for (TRow& row : rows_) {
    Describe(row);
  }
  if (!rows_.empty()) {
    emit dataChanged(index(0, MutedColumn), index(rowCount() - 1, MutedColumn));
  }
}

bool TAlarmListModel::Less(int a, int b, int column) const {
  const TRow& left = rows_[static_cast<size_t>(a)];
  const TRow& right = rows_[static_cast<size_t>(b)];
  // Uses the same mapping as SortRole for the until column: -1 when not acknowledged, 1e300 when
  // acknowledged until clear.
  const auto ackUntil = [](const TAlarm& alarm) {
    return !alarm.IsAcknowledged() ? -1.0 : alarm.AckUntil > 0.0 ? alarm.AckUntil : 1e300;
  };
  switch (column) {
    case IdColumn:
      return left.Alarm.ID < right.Alarm.ID;
    case StateColumn:
      return left.State < right.State;
    case FirstSeenColumn:
      return left.Alarm.FirstSeen < right.Alarm.FirstSeen;
    case LastSeenColumn:
      return left.Alarm.LastSeen < right.Alarm.LastSeen;
    case CountColumn:
      return left.Alarm.Count < right.Alarm.Count;
    case AckUntilColumn:
      return ackUntil(left.Alarm) < ackUntil(right.Alarm);
    default: {
      // Text columns compare the collator keys stored by Describe.
      const auto index = static_cast<size_t>(column);
      return left.TextKeys[index].compare(right.TextKeys[index]) < 0;
    }
  }
}

const TAlarm* TAlarmListModel::AlarmAt(int row) const {
  // Out-of-range rows, including -1 from an invalid proxy mapping, give null.
  return row >= 0 && row < rowCount() ? &rows_[static_cast<size_t>(row)].Alarm : nullptr;
}

int TAlarmListModel::RowOf(int32_t id) const {
  const auto found = rowOf_.find(id);
  return found != rowOf_.end() ? found->second : -1;
}

void TAlarmListModel::Recount() {
  // Counts every row from scratch; a cleared but unacknowledged alarm counts as unacknowledged but
  // not as open.
  int open = 0;
  int unacknowledged = 0;
  for (const TRow& row : rows_) {
    open += row.Alarm.IsOpen() ? 1 : 0;
    unacknowledged += row.Alarm.IsAcknowledged() ? 0 : 1;
  }
  open_ = open;
  unacknowledged_ = unacknowledged;
  emit CountsChanged();
}

}  // namespace korvane
