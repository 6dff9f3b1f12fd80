/*
 * Holds the client's rules as a flat table in the order they were appended, each row with its
 * rule, its latest live value and the condition text, action text and state derived from them.
 * Append, Change, SetValue and Remove find rows by rule ID and emit the matching insert, change
 * and remove notifications, so views and TRuleFilterModel follow. Describe recomputes the derived
 * texts and state after every change to a rule or live value; data only reads them. A single stale
 * flag is shared by every row.
 */
#include "rulelistmodel.h"

#include <algorithm>

#include "recordtypes.h"
#include "ruletext.h"

namespace korvane {
namespace {

// The column enum's order must match these titles; the static_assert checks only the count.
const char* const kTitles[] = {"No.", "ID", "Rule Name", "State", "Condition", "Action"};
static_assert(std::size(kTitles) == TRuleListModel::ColumnCount);

}  // namespace

TRuleListModel::TRuleListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TRuleListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TRuleListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TRuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return QString::fromLatin1(kTitles[section]);
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TRuleListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty variant instead of reading outside rows_.
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const TRow& row = rows_[static_cast<size_t>(index.row())];
  const TRule& rule = *row.Rule;
  switch (role) {
    case Qt::DisplayRole:
      return Display(row, index.row(), index.column());
    case Qt::ToolTipRole:
      // Long texts are cut at the column's edge; the whole text is a hover away.
      return index.column() == ConditionColumn || index.column() == ActionColumn
                 ? Display(row, index.row(), index.column())
                 : QVariant();
    case Qt::DecorationRole:
      return index.column() == StateColumn ? QVariant(StateIcon(row.State)) : QVariant();
    case SortRole:
      return SortValue(row, index.row(), index.column());
    case NumberRole:
      // The number is the row's place in this model, counted from 1, not its place in the view.
      return index.row() + 1;
    case NameRole:
      return QString::fromStdString(rule.Name);
    case ConditionRole:
      return row.Condition;
    case ActionRole:
      return row.Action;
    case StateColourRole:
      // Only enabled rules of condition type ctDevWD or ctValWD get a state colour; all others
      // keep the row stripes.
      if (rule.Enabled != 0 && (rule.ConditionType == ctDevWD || rule.ConditionType == ctValWD)) {
        if (const std::optional<QColor> colour = StateColour(row.Live.State, row.Live.AlarmCount)) {
          return QVariant::fromValue(*colour);
        }
      }
      return {};
    case RuleIdRole:
      return rule.ID;
    case StateRole:
      return static_cast<int>(row.State);
    case ConditionTypeRole:
      return rule.ConditionType;
    case ActionTypeRole:
      return rule.ActionType;
    case StaleRole:
      // Every row reports the same stale flag.
      return stale_;
    default:
      return {};
  }
}

QVariant TRuleListModel::Display(const TRow& row, int rowIndex, int column) const {
  switch (column) {
    case NumberColumn:
      // Numbers follow the row index, which is why Remove renumbers the rows below.
      return rowIndex + 1;
    case IdColumn:
      return row.Rule->ID;
    case NameColumn:
      return QString::fromStdString(row.Rule->Name);
    case StateColumn:
      return StateText(row.State);
    case ConditionColumn:
      return row.Condition;
    case ActionColumn:
      return row.Action;
    default:
      return {};
  }
}

QVariant TRuleListModel::SortValue(const TRow& row, int rowIndex, int column) const {
  if (column == StateColumn) {
    return static_cast<int>(row.State);
  }
  return Display(row, rowIndex, column);
}

std::optional<QColor> TRuleListModel::StateColour(int32_t state, int32_t alarmCount) {
  // A watchdog whose confirmed state and current count disagree is on its way into or out
  // of alarm: the operator should look.
  if ((state == 0 && alarmCount > 0) || (state > 0 && alarmCount == 0)) {
    return QColor::fromRgb(kAttention);
  }
  if (state > 0) {
    return QColor::fromRgb(kAlarm);
  }
  return std::nullopt;
}

// data never computes these, so every change to Rule or Live must be followed by this call.
void TRuleListModel::Describe(TRow& row) {
  row.Condition = QString::fromStdString(ConditionText(*row.Rule, row.Live));
  row.Action = QString::fromStdString(ActionText(*row.Rule));
  row.State = StateOf(*row.Rule, row.Live);
}

void TRuleListModel::Append(std::unique_ptr<TRule> rule) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  // Describe fills the texts and state before endInsertRows, so the view never sees a blank row;
  // the live value starts empty.
  rows_.push_back({std::move(rule), TValueData(), {}, {}, TRuleState::Unknown});
  Describe(rows_.back());
  endInsertRows();
}

bool TRuleListModel::Change(int32_t id, const uint8_t* body, int length) {
  const int row = RowOf(id);
  // An unknown ID changes nothing and returns false.
  if (row < 0) {
    return false;
  }
  TRow& changed = rows_[static_cast<size_t>(row)];
  // ReadBinary overwrites the rule in place; even after a failed read the row is described and
  // repainted again, and false is returned.
  const bool read = changed.Rule->ReadBinary(body, length) > 0;
  Describe(changed);
  RowChanged(row);
  return read;
}

bool TRuleListModel::Remove(int32_t id) {
  const int row = RowOf(id);
  if (row < 0) {
    return false;
  }
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  // The rows below were renumbered.
  if (row < rowCount()) {
    emit dataChanged(index(row, NumberColumn), index(rowCount() - 1, NumberColumn));
  }
  return true;
}

bool TRuleListModel::SetValue(int32_t id, const TValueData& value) {
  const int row = RowOf(id);
  if (row < 0) {
    return false;
  }
  TRow& changed = rows_[static_cast<size_t>(row)];
  // The new value replaces the old one whole.
  changed.Live = value;
  Describe(changed);
  RowChanged(row);
  return true;
}

void TRuleListModel::Clear() {
  beginResetModel();
  rows_.clear();
  // A reset also clears the stale flag, so a new list starts out current.
  stale_ = false;
  endResetModel();
}

void TRuleListModel::SetStale(bool stale) {
  // A repeated call with the same flag emits nothing.
  if (stale == stale_) {
    return;
  }
  stale_ = stale;
  if (!rows_.empty()) {
    // The flag changes every cell's colours and font, so every cell is refreshed.
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
  }
}

const TRule* TRuleListModel::RuleAt(int row) const {
  // nullptr for any row outside the list, -1 included.
  return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].Rule.get() : nullptr;
}

int TRuleListModel::RowOf(int32_t id) const {
  // A linear search; if IDs repeat, the first row wins.
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [id](const TRow& row) { return row.Rule->ID == id; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void TRuleListModel::RowChanged(int row) {
  // Every column of the row, since one change can alter its name, state, condition and action
  // together.
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

}  // namespace korvane
