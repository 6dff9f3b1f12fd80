// The rule editor's alarm panel: it shows a rule's alarm settings and stores what the user set.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "alarmpanel.h"
#include "emailaction.h"
#include "recordtypes.h"
#include "rule.h"

namespace korvane::testing {
namespace {

template <typename T>
T& Control(const QWidget& panel, const char* name) {
  T* control = panel.findChild<T*>(name);
  EXPECT_NE(control, nullptr) << name;
  return *control;
}

TEST(AlarmPanel, ShowsAndStoresTheRulesAlarmSettings) {
  TAlarmPanel panel;
  TRule rule(nullptr);
  rule.Alarm.DedupWindow = 30;
  rule.Alarm.EscalationDelay = 600;
  rule.Alarm.SetEscalationType(atEmail);
  auto& email = static_cast<TEmailAction&>(rule.Alarm.Escalation());
  email.To = "ops@example.org";
  email.AlarmPopupMsg = "#%ALARM_ID% open";
  panel.Show(rule.Alarm);
  EXPECT_EQ(Control<QSpinBox>(panel, "DedupSpinBox").value(), 30);
  EXPECT_EQ(Control<QSpinBox>(panel, "AutoClearSpinBox").text(), "Never");
  EXPECT_EQ(Control<QComboBox>(panel, "EscalationComboBox").currentText(), "9: Send E-Mail");
  EXPECT_EQ(Control<QLineEdit>(panel, "EscalationMessageEdit").text(), "#%ALARM_ID% open");
  EXPECT_TRUE(Control<QComboBox>(panel, "EscalationComboBox").isEnabled());

  // The same type keeps the action's other settings; the timing and text are the panel's.
  Control<QSpinBox>(panel, "AutoClearSpinBox").setValue(3600);
  Control<QCheckBox>(panel, "EscalationRepeatCheckBox").setChecked(true);
  Control<QLineEdit>(panel, "EscalationMessageEdit").setText("still open: %ALARM_AGE%");
  panel.Store(rule.Alarm);
  EXPECT_EQ(rule.Alarm.AutoClear, 3600);
  EXPECT_EQ(rule.Alarm.EscalationRepeat, 1);
  EXPECT_EQ(static_cast<TEmailAction&>(rule.Alarm.Escalation()).To, "ops@example.org");
  EXPECT_EQ(rule.Alarm.Escalation().AlarmPopupMsg, "still open: %ALARM_AGE%");

  // Without a delay there is nothing to escalate with.
  Control<QSpinBox>(panel, "EscalationDelaySpinBox").setValue(0);
  EXPECT_EQ(Control<QSpinBox>(panel, "EscalationDelaySpinBox").text(), "Off");
  EXPECT_FALSE(Control<QComboBox>(panel, "EscalationComboBox").isEnabled());
  Control<QComboBox>(panel, "EscalationComboBox").setCurrentIndex(atNone);
  panel.Store(rule.Alarm);
  EXPECT_EQ(rule.Alarm.EscalationType, atNone);
  EXPECT_EQ(rule.Alarm.EscalationDelay, 0);
}

}  // namespace
}  // namespace korvane::testing
