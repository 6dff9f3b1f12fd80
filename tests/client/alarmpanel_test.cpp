// The rule editor's alarm panel: it shows a rule's alarm settings and stores what the user set.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "alarmpanel.h"
#include "emailaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "smsaction.h"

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

// What the escalation action's editor did reaches the rule on Store only when it was closed
// with OK; a type chosen there shows in the panel and keeps the settings made with it.
TEST(AlarmPanel, StoresWhatTheEscalationActionsEditorChangedOnlyAfterOk) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TAlarmPanel panel;
    TRule rule(nullptr);
    rule.Alarm.EscalationDelay = 60;
    rule.Alarm.SetEscalationType(atEmail);
    static_cast<TEmailAction&>(rule.Alarm.Escalation()).To = "ops@example.org";
    panel.Show(rule.Alarm);
    int opened = 0;
    panel.EditAction = [&](TRule& draft) {
      ++opened;
      EXPECT_EQ(draft.ActionType, atEmail);
      EXPECT_EQ(static_cast<TEmailAction&>(draft.Action()).To, "ops@example.org");
      draft.SetActionType(atLocalSMS);
      static_cast<TSMSAction&>(draft.Action()).Number1 = "+420111";
      draft.Action().AlarmPopupMsg = "by SMS";
      return ok;
    };
    Control<QPushButton>(panel, "EscalationActionButton").click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Control<QComboBox>(panel, "EscalationComboBox").currentIndex(),
              ok ? atLocalSMS : atEmail);
    panel.Store(rule.Alarm);
    if (ok) {
      ASSERT_EQ(rule.Alarm.EscalationType, atLocalSMS);
      EXPECT_EQ(static_cast<TSMSAction&>(rule.Alarm.Escalation()).Number1, "+420111");
      EXPECT_EQ(rule.Alarm.Escalation().AlarmPopupMsg, "by SMS");
    } else {
      ASSERT_EQ(rule.Alarm.EscalationType, atEmail);
      EXPECT_EQ(static_cast<TEmailAction&>(rule.Alarm.Escalation()).To, "ops@example.org");
    }
  }
}

}  // namespace
}  // namespace korvane::testing
