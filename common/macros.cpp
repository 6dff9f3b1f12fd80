/*
 * Maps each macro index to its name in kMacroNames and to a value drawn from a TRuleData event,
 * and substitutes these into action texts. ExpandMacros walks the indices in order, asking
 * MacroValue for each value and ReplaceMacro for the substitution. The index is the only link
 * between a name and its value, so kMacroNames, the switch in MacroValue and the one in AlarmValue
 * must stay aligned. Alarm macros yield empty text for an event with no alarm.
 */
#include "macros.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "datetime.h"
#include "ruledata.h"

namespace korvane {
namespace {

// Index order is the order of replacement and of the editors' lists.
constexpr std::array<std::string_view, kMacroCount> kMacroNames = {
    "%RULENAME%",
    "%SENSORNAME%",
    "%IP%",
    "%VALUE%",
    "%STATE%",
    "%MAC%",
    "%NEW_INV_COUNT%",
    "%NEW_INV_LIST%",
    "%NEW_INV_LINE%",
    "%NEW_OK_COUNT%",
    "%NEW_OK_LIST%",
    "%NEW_OK_LINE%",
    "%DEVICE_COUNT%",
    "%DEVICE_INV_COUNT%",
    "%DEVICE_LIST%",
    "%DEVICE_LINE%",
    "%ALARM_ID%",
    "%ALARM_FIRST%",
    "%ALARM_COUNT%",
    "%ALARM_AGE%",
    "%ACK_BY%",
    "%ACK_COMMENT%",
};

// The list macros put one item per CR LF line; the matching line macros use kLineSeparator to keep
// all items on one line.
constexpr char kListSeparator[] = "\r\n";

// "0:05:09", "2d 3:00:00".
std::string DurationText(double seconds) {
  // Floors the seconds and clamps negatives to 0. Example: 309.7 gives 309, so "0:05:09"; 183600
  // gives 2 days and 10800 left, so "2d 3:00:00".
  const auto total = static_cast<long long>(std::max(0.0, std::floor(seconds)));
  const long long days = total / 86400;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total % 86400 / 3600, total % 3600 / 60,
                total % 60);
  return (days > 0 ? std::to_string(days) + "d " : std::string()) + text;
}

// The alarm macros give empty texts for an event that belongs to no alarm.
std::string AlarmValue(int index, const TRuleData::TAlarmInfo& alarm) {
  // An alarm ID of 0 means the event belongs to no alarm.
  if (alarm.ID == 0) {
    return {};
  }
  switch (index) {
    case 16:
      return std::to_string(alarm.ID);
    case 17:
      return LocalTimeText(alarm.FirstSeen);
    case 18:
      return std::to_string(alarm.Count);
    case 19:
      return DurationText(alarm.AgeSeconds);
    case 20:
      return alarm.AckBy;
    // Reached only for index 21 (%ACK_COMMENT%), since MacroValue passes only 16 to 21 here.
    default:
      return alarm.AckComment;
  }
}
constexpr char kLineSeparator[] = "; ";

std::string MacroValue(int index, const TRuleData& event) {
  switch (index) {
    case 0:
      return event.RuleName;
    case 1:
      return event.SensorName;
    case 2:
      return event.IP;
    case 3:
      return event.Value;
    case 4:
      return event.State;
    case 5:
      return event.MAC;
    case 6:
      return std::to_string(event.NewInvalid.Count());
    case 7:
      // Each list macro and its line variant pass the same flags and differ only in separator.
      return event.NewInvalid.ListText(kListSeparator, true, true);
    case 8:
      return event.NewInvalid.ListText(kLineSeparator, true, true);
    case 9:
      return std::to_string(event.NewOk.Count());
    case 10:
      return event.NewOk.ListText(kListSeparator, false, false);
    case 11:
      return event.NewOk.ListText(kLineSeparator, false, false);
    case 12:
      return std::to_string(event.Devices.Count());
    case 13:
      return std::to_string(event.Devices.AlarmCount());
    case 14:
      return event.Devices.ListText(kListSeparator, true, false);
    case 15:
      return event.Devices.ListText(kLineSeparator, true, false);
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return AlarmValue(index, event.Alarm);
    default:
      // Indices outside the table give empty text.
      return {};
  }
}

}  // namespace

std::string ExpandMacros(const std::string& text, const TRuleData& event) {
  std::string result = text;
  // Once no '%' is left no name can match, and the remaining values need not be made.
  for (int index = 0; index < kMacroCount && result.find('%') != std::string::npos; ++index) {
    result = ReplaceMacro(result, MacroName(index), MacroValue(index, event));
  }
  return result;
}

std::string ReplaceMacro(const std::string& text, const std::string& name,
                         const std::string& value) {
  // An empty name would be found at every position and the loop would never end.
  if (name.empty()) {
    return text;
  }
  std::string result = text;
  for (size_t at = result.find(name); at != std::string::npos;
       at = result.find(name, at + value.size())) {
    result.replace(at, name.size(), value);
  }
  return result;
}

std::string MacroName(int index) {
  // An out-of-range index yields "", which ReplaceMacro returns unchanged.
  if (index < 0 || index >= kMacroCount) {
    return {};
  }
  return std::string(kMacroNames[static_cast<size_t>(index)]);
}

std::string MacroNameList() {
  std::string list;
  for (int index = 0; index < kMacroCount; ++index) {
    // Gives "%RULENAME%, %SENSORNAME%, ..." with no trailing separator.
    list += (index > 0 ? ", " : "") + MacroName(index);
  }
  return list;
}

}  // namespace korvane
