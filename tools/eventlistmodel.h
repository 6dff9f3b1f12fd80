// The events received since the tray started, oldest first. Each row owns its decoded event
// record and knows the number of the rule that sent it; the list grows until it is cleared.
// GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <vector>

#include "ruledata.h"

namespace korvane {

class TEventListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TEventListModel(QObject* parent = nullptr);
  ~TEventListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Qt::DisplayRole and Qt::ToolTipRole: the row as plain text (the delegate paints it in
  // pieces).
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Adds `event` of rule `ruleId` as the last row; its row number.
  int Append(std::unique_ptr<TRuleData> event, int32_t ruleId = 0);
  void Clear();
  // The record of `row`, or null when there is no such row (-1: no selection).
  const TRuleData* Event(int row) const;
  // The number of the rule that sent the event of `row`; 0 when there is no such row.
  int32_t RuleId(int row) const;

 private:
  struct TRow {
    std::unique_ptr<TRuleData> Event;
    int32_t RuleId;
  };
  std::vector<TRow> events_;
};

}  // namespace korvane
