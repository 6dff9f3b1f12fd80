// The rule editor's panel for a rule's alarm settings: the de-duplication window, the
// auto-clear time, and the escalation (delay, repeat, action type and its pop-up text). The
// escalation action's other settings are kept as the rule has them. Shows and stores; talks to
// nobody. GUI thread only.
#pragma once

#include <QGroupBox>
#include <memory>

namespace Ui {
class TAlarmPanel;
}

namespace korvane {

class TRuleAlarm;

class TAlarmPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit TAlarmPanel(QWidget* parent = nullptr);
  ~TAlarmPanel() override;

  void Show(const TRuleAlarm& settings);
  // Copies the controls into `settings`; a changed escalation type starts that action afresh.
  void Store(TRuleAlarm& settings) const;

 private:
  // The escalation controls are of use only with a delay.
  void EnableEscalation();

  std::unique_ptr<Ui::TAlarmPanel> ui_;
};

}  // namespace korvane
