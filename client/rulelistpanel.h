// The rule list of the main window as one part: the service's rules in their model, what
// the find field and the three filters let through, sorted as the columns' titles say, with
// the condition column taking the width the window gives. It knows which rules are selected
// and can bring one into view; what to do with them is the window's. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeView;

namespace korvane {

class TColumnFitter;
class TRule;
class TRuleFilterModel;
class TRuleListModel;

class TRuleListPanel : public QObject {
  Q_OBJECT

 public:
  // The controls of the window's form; they must outlive the panel (the panel goes first).
  struct TControls {
    QTreeView* List;
    QLineEdit* Find;
    QComboBox* ConditionFilter;
    QComboBox* ActionFilter;
    QComboBox* StateFilter;
    QLabel* Count;  // "500 rules", "11 of 500 rules"
  };

  explicit TRuleListPanel(const TControls& controls, QObject* parent = nullptr);
  ~TRuleListPanel() override;

  TRuleListModel& Rules() const { return *rules_; }
  TRuleFilterModel& Shown() const { return *shown_; }

  // The rules selected, in the order shown.
  std::vector<const TRule*> SelectedRules() const;
  // The rule of the current row when it is selected, else the first selected one, or null.
  const TRule* CurrentRule() const;
  // Selects the rule numbered `id` and brings it into view, clearing the filters when they
  // hide it; false when there is no such rule.
  bool ShowRule(int32_t id);
  // The number of the rule that a log line is about ("<time>: <rule name>: <text>"), or -1.
  int32_t RuleOfLogLine(const QString& line) const;

 signals:
  void SelectionChanged();
  // A double click or Enter on a row.
  void EditRequested();

 private:
  void SetUpColumns();
  void ConnectFilters();
  void UpdateCount();

  TControls controls_;
  TRuleListModel* rules_;    // owned by this object
  TRuleFilterModel* shown_;  // owned by this object
  std::unique_ptr<TColumnFitter> fitter_;
};

}  // namespace korvane
