#include "rulelistmodel.h"

#include <algorithm>

#include "recordtypes.h"
#include "ruletext.h"

namespace korvane {

TRuleListModel::TRuleListModel(QObject* parent) : QAbstractListModel(parent) {}

int TRuleListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TRuleListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const TRow& row = rows_[static_cast<size_t>(index.row())];
  const TRule& rule = *row.Rule;
  switch (role) {
    case NumberRole:
      return index.row() + 1;
    case NameRole:
    case Qt::DisplayRole:
      return QString::fromStdString(rule.Name);
    case ConditionRole:
      return QString::fromStdString(ConditionText(rule, row.Live));
    case ActionRole:
      return QString::fromStdString(ActionText(rule));
    case StateColourRole:
      if (rule.ConditionType == ctDevWD || rule.ConditionType == ctValWD) {
        if (const std::optional<QColor> colour = StateColour(row.Live.State, row.Live.AlarmCount)) {
          return QVariant::fromValue(*colour);
        }
      }
      return {};
    case RuleIdRole:
      return rule.ID;
    default:
      return {};
  }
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

void TRuleListModel::Append(std::unique_ptr<TRule> rule) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  rows_.push_back({std::move(rule), TValueData()});
  endInsertRows();
}

bool TRuleListModel::Change(int32_t id, const uint8_t* body, int length) {
  const int row = RowOf(id);
  if (row < 0) {
    return false;
  }
  const bool read = rows_[static_cast<size_t>(row)].Rule->ReadBinary(body, length) > 0;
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
    emit dataChanged(index(row), index(rowCount() - 1));
  }
  return true;
}

bool TRuleListModel::SetValue(int32_t id, const TValueData& value) {
  const int row = RowOf(id);
  if (row < 0) {
    return false;
  }
  rows_[static_cast<size_t>(row)].Live = value;
  RowChanged(row);
  return true;
}

void TRuleListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

const TRule* TRuleListModel::RuleAt(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].Rule.get() : nullptr;
}

int TRuleListModel::RowOf(int32_t id) const {
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [id](const TRow& row) { return row.Rule->ID == id; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void TRuleListModel::RowChanged(int row) {
  emit dataChanged(index(row), index(row));
}

}  // namespace korvane
