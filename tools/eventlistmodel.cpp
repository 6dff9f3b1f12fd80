#include "eventlistmodel.h"

#include "eventtext.h"

namespace korvane {

TEventListModel::TEventListModel(QObject* parent) : QAbstractListModel(parent) {}

TEventListModel::~TEventListModel() = default;

int TEventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(events_.size());
}

QVariant TEventListModel::data(const QModelIndex& index, int role) const {
  const TRuleData* event = Event(index.row());
  // The tip shows a row too long for the list's width.
  if (!index.isValid() || event == nullptr ||
      (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
    return {};
  }
  return EventRowText(*event);
}

int TEventListModel::Append(std::unique_ptr<TRuleData> event, int32_t ruleId) {
  const int row = static_cast<int>(events_.size());
  beginInsertRows(QModelIndex(), row, row);
  events_.push_back({std::move(event), ruleId});
  endInsertRows();
  return row;
}

void TEventListModel::Clear() {
  beginResetModel();
  events_.clear();
  endResetModel();
}

const TRuleData* TEventListModel::Event(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= events_.size()) {
    return nullptr;
  }
  return events_[static_cast<size_t>(row)].Event.get();
}

int32_t TEventListModel::RuleId(int row) const {
  return Event(row) != nullptr ? events_[static_cast<size_t>(row)].RuleId : 0;
}

}  // namespace korvane
