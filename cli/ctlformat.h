// How korvanectl words what the service reports: tables, settings, events, test results.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

class TAlarm;
class TGlobal;
class TMuteList;
class TRuleData;
class TTestRespData;
class TTrapBox;

// Text from the service (or from a box or peer through it) as korvanectl prints it: control
// characters escaped, so that nothing it prints drives the terminal.
std::string Printable(const std::string& text);
// The same for text of several lines: each line escaped, the line ends kept.
std::string PrintableLines(const std::string& text);
// Compact JSON as korvanectl prints it: DEL and the C1 controls, which JSON may carry raw,
// as \u00XX.
std::string PrintableJson(const std::string& json);

// A record date-time as local "yyyy-MM-dd HH:mm:ss".
std::string DateTimeText(double dateTime);
// The reference ping state as the configuration client shows it.
std::string PingText(int32_t state);
// What the configuration client shows for the answer to a test of an action of `actionType`.
std::string TestResultText(int32_t actionType, const TTestRespData& answer);
// Rows of cells as columns two spaces apart, one line each; widths count characters.
std::string TableText(const std::vector<std::vector<std::string>>& rows);
// The settings as KEY=VALUE lines or one JSON object; secrets are left out.
std::string SettingsText(const TGlobal& global, bool json);
// A fired rule as one line of text or one JSON object.
std::string EventText(int32_t ruleId, const TRuleData& event, bool json);
// Alarms as a table (or "No alarms.") or one JSON array, ending in a line end.
std::string AlarmsText(const std::vector<const TAlarm*>& alarms, bool json);
// A pushed change of an alarm as one line of text or one JSON object.
std::string AlarmChangeText(const TAlarm& alarm, bool json);
// The mutes as a table (or "No mutes.") or one JSON array, ending in a line end.
std::string MutesText(const TMuteList& mutes, bool json);
// The boxes that send traps as a table (or "No boxes.") or one JSON array, ending in a line
// end.
std::string BoxesText(const std::vector<TTrapBox>& boxes, bool json);

}  // namespace korvane
