// How the tray writes an event record (the decoded dcEvent body) for its user: the time
// texts in the system's formats and the pieces of the event list's rows.
#pragma once

#include <QString>
#include <vector>

namespace korvane {

class TRuleData;

// One run of a row's text; the pieces of a row follow each other on one line.
struct TRowPiece {
  QString Text;
  bool Bold = false;
};

// `time` (a record date-time, local) as the system's time text, with seconds.
QString EventTimeText(double time);
// `time` as the system's short date text, ", " and the time text.
QString EventDateTimeText(double time);

// The row of `event` in the event list: time, rule name, then either the pop-up text or
// source = value, status and device (a cold start names the device by its address).
std::vector<TRowPiece> EventRowPieces(const TRuleData& event);
// The pieces joined: the row as plain text.
QString EventRowText(const TRuleData& event);

}  // namespace korvane
