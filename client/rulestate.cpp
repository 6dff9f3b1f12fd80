/*
 * Derives a rule's state from its enabled flag, its condition type and its last value report, and
 * turns a state into the word and icon of the list's state column. StateOf is the only function
 * that reads a rule. StateText and StateIcon depend on the state alone and return an empty value
 * for a number outside the enumeration.
 */
#include "rulestate.h"

#include "recordtypes.h"
#include "rule.h"
#include "valuedata.h"

namespace korvane {

TRuleState StateOf(const TRule& rule, const TValueData& live) {
  // Disabled comes before everything else, so a disabled watchdog shows Disabled whatever its
  // report says.
  if (rule.Enabled == 0) {
    return TRuleState::Disabled;
  }
  // Only the two watchdog condition types report a state; every other enabled rule is Active.
  if (rule.ConditionType != ctDevWD && rule.ConditionType != ctValWD) {
    return TRuleState::Active;
  }
  // A confirmed state that its current count contradicts is on its way to the other state.
  if (live.State == 0) {
    // For example, State 0 with AlarmCount 2 gives AlarmPending, and State 0 with AlarmCount 0
    // gives Normal.
    return live.AlarmCount > 0 ? TRuleState::AlarmPending : TRuleState::Normal;
  }
  if (live.State > 0) {
    return live.AlarmCount == 0 ? TRuleState::NormalPending : TRuleState::Alarm;
  }
  // A negative State, as for a watchdog that has not reported yet, falls through to Unknown.
  return TRuleState::Unknown;
}

QString StateText(TRuleState state) {
  switch (state) {
    case TRuleState::Alarm:
      return QStringLiteral("Alarm");
    case TRuleState::AlarmPending:
      return QStringLiteral("Alarm pending");
    case TRuleState::NormalPending:
      return QStringLiteral("Normal pending");
    case TRuleState::Normal:
      return QStringLiteral("Normal");
    case TRuleState::Unknown:
      return QStringLiteral("Unknown");
    case TRuleState::Active:
      return QStringLiteral("Active");
    case TRuleState::Disabled:
      return QStringLiteral("Disabled");
  }
  return {};
}

QIcon StateIcon(TRuleState state) {
  switch (state) {
    case TRuleState::Alarm:
      return QIcon(QStringLiteral(":/STATE_ALARM"));
    case TRuleState::AlarmPending:
    case TRuleState::NormalPending:
      return QIcon(QStringLiteral(":/STATE_PENDING"));
    case TRuleState::Normal:
      return QIcon(QStringLiteral(":/STATE_NORMAL"));
    case TRuleState::Unknown:
      return QIcon(QStringLiteral(":/STATE_UNKNOWN"));
    case TRuleState::Active:
      return QIcon(QStringLiteral(":/STATE_ACTIVE"));
    case TRuleState::Disabled:
      return QIcon(QStringLiteral(":/STATE_DISABLED"));
  }
  return {};
}

}  // namespace korvane
