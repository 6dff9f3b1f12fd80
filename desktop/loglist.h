// The activity log lists of the desktop programs: bounded, newest line last and current.
#pragma once

class QListWidget;
class QString;

namespace korvane {

inline constexpr int kLogListLimit = 500;  // more lines than this trim the list
inline constexpr int kLogListTrim = 100;   // the oldest lines removed at a time

// Appends `line` to `list`. A list holding more than kLogListLimit lines first loses its
// kLogListTrim oldest ones, so a list never holds more than kLogListLimit + 1 lines.
void AppendLogLine(QListWidget& list, const QString& line);

}  // namespace korvane
