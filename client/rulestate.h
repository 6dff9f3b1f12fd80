// The state column of the rule list: what a rule is doing now, in a word and an icon, so that
// it reads without colour. Watchdogs report their state; the other conditions wait for their
// event while enabled. GUI thread only (texts and icons are Qt's).
#pragma once

#include <QIcon>
#include <QString>

namespace korvane {

class TRule;
class TValueData;

// Ordered by how urgently an operator should look: sorting by state puts alarms first.
enum class TRuleState {
  Alarm,          // a watchdog in alarm
  AlarmPending,   // a watchdog's devices are failing; the alarm waits for its delay
  NormalPending,  // a watchdog in alarm whose devices recovered; waits for its delay
  Normal,         // a watchdog in normal state
  Unknown,        // a watchdog that has not reported yet
  Active,         // an enabled rule waiting for its event (traps, start-up)
  Disabled,       // evaluates nothing and runs nothing
};
inline constexpr int kRuleStateCount = 7;

// The state of `rule` whose last value report is `live`.
TRuleState StateOf(const TRule& rule, const TValueData& live);
// "Alarm", "Alarm pending", "Normal pending", "Normal", "Unknown", "Active", "Disabled".
QString StateText(TRuleState state);
// The state's icon from the program's images.
QIcon StateIcon(TRuleState state);

}  // namespace korvane
