// The rule editor's panel for a rule's alarm settings: the de-duplication window, the
// auto-clear time, and the escalation (delay, repeat, action type and its pop-up text). The
// escalation action's other settings are edited by the editor that EditAction opens, on a
// copy that the panel keeps until Store. Shows and stores; talks to nobody. GUI thread only.
#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TAlarmPanel;
}

namespace korvane {

class TRule;
class TRuleAlarm;

class TAlarmPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit TAlarmPanel(QWidget* parent = nullptr);
  ~TAlarmPanel() override;

  void Show(const TRuleAlarm& settings);
  // Copies the controls into `settings`; a changed escalation type starts that action afresh.
  void Store(TRuleAlarm& settings) const;

  // Opens an editor of the action of `draft`, a rule that holds the escalation action as its
  // own action; true when the user chose OK. Unset: the "Escalation Action..." button does
  // nothing.
  std::function<bool(TRule& draft)> EditAction;

 signals:
  // The escalation action's editor was closed with OK.
  void EscalationActionEdited();

 private:
  // The escalation controls are of use only with a delay.
  void EnableEscalation();
  void EscalationActionButtonClick();

  std::unique_ptr<Ui::TAlarmPanel> ui_;
  // The escalation action as last shown or edited: its type and record. Store copies the
  // record into the rule while the type chosen in the panel is still this one.
  int32_t draftType_ = 0;
  std::vector<uint8_t> draftRecord_;
};

}  // namespace korvane
