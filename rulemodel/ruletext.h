// How the desktop programs word a rule's condition and action in the rule list, and the
// live state the service reports for it. No Qt: the configuration client and korvanectl
// share it. Any thread.
#pragma once

#include <string>

namespace korvane {

class TRule;
class TValueData;

// The condition column, e.g. "Sensor Alert  -  Temp*". `live` is the rule's last value
// report (a default TValueData when none came yet): the watchdogs show its value, sensor,
// unit and alarm count.
std::string ConditionText(const TRule& rule, const TValueData& live);
// The action column, e.g. "Send E-Mail - ops@example.org".
std::string ActionText(const TRule& rule);
// "unknown", "normal" or "alarm" for a reported state of -1, 0 or 1 (others: "unknown").
std::string StateText(int state);

}  // namespace korvane
