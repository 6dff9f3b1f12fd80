#include "macros.h"

#include <array>
#include <string_view>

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
};

constexpr char kListSeparator[] = "\r\n";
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
    default:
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
  if (index < 0 || index >= kMacroCount) {
    return {};
  }
  return std::string(kMacroNames[static_cast<size_t>(index)]);
}

std::string MacroNameList() {
  std::string list;
  for (int index = 0; index < kMacroCount; ++index) {
    list += (index > 0 ? ", " : "") + MacroName(index);
  }
  return list;
}

}  // namespace korvane
