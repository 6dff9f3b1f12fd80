// The details of one event as the pop-up window shows them above the event list.
#pragma once

#include <QString>

namespace korvane {

class TRuleData;

struct TEventDetails {
  static constexpr char kNone[] = "-";  // what an empty detail shows

  QString RuleName = kNone;
  QString Time = kNone;
  QString Device = kNone;   // "name <MAC>", or the name alone when the MAC is empty
  QString Address = kNone;  // the device's IP address, a link to its web page
  QString SourceName = kNone;
  QString Value = kNone;
  QString Status = kNone;
  bool Alarm = false;  // the status is exactly "alarm": shown in red

  // The details of `event`; all "-" for none (no selection).
  static TEventDetails Of(const TRuleData* event);
};

}  // namespace korvane
