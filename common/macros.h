// Text macros: fixed names between percent signs that an action replaces with values of the
// event that fired its rule (pop-up text, SMS text, e-mail subject and body).
#pragma once

#include <string>

namespace korvane {

class TRuleData;

inline constexpr int kMacroCount = 22;

// Replaces every macro of the table, in table order, with its value from `event`. A value
// inserted for an earlier macro may contain a later macro, which is then expanded in turn.
std::string ExpandMacros(const std::string& text, const TRuleData& event);

// Replaces every occurrence of `name` (case-sensitive) by `value`, searching on after each
// inserted value, so a value is never expanded again.
std::string ReplaceMacro(const std::string& text, const std::string& name,
                         const std::string& value);

// The macro at `index` (0..kMacroCount-1), e.g. "%RULENAME%"; any other index gives "".
std::string MacroName(int index);

// The macros in table order, separated by ", ".
std::string MacroNameList();

}  // namespace korvane
