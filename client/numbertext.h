// Numbers in the editors' text fields, written and read the way the user's locale writes
// them (decimal separator), so that what the editor shows it also reads back.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace korvane {

// Shortest text that reads back as `value`, with the locale's decimal separator and no
// group separators: 35.0 -> "35", 10.5 -> "10.5" (or "10,5").
QString RealToText(double value);
// The finite number `text` holds, in the locale's form or with a decimal point; nullopt for
// anything else ("abc", "", "inf").
std::optional<double> TextToReal(const QString& text);
// The integer `text` holds (blanks around it are allowed), else `fallback`.
int32_t IntOrDefault(const QString& text, int32_t fallback);

}  // namespace korvane
