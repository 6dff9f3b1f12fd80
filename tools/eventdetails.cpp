/*
 * Turns one event into the pop-up's detail strings. Empty fields show "-", a cold start leaves
 * Device and SourceName at "-", and Alarm is set only for the state "alarm".
 */
#include "eventdetails.h"

#include "eventtext.h"
#include "ruledata.h"

namespace korvane {
namespace {

QString OrNone(const std::string& text) {
  return text.empty() ? QString::fromLatin1(TEventDetails::kNone)
                      : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TEventDetails TEventDetails::Of(const TRuleData* event) {
  TEventDetails details;
  if (event == nullptr) {
    return details;
  }
  details.RuleName = OrNone(event->RuleName);
  details.Time = EventDateTimeText(event->Time);
  details.Address = OrNone(event->IP);
  // A cold start names no device and no sensor; its address says which box it was.
  if (event->Kind != ekColdStart) {
    // A name "Rack A" with MAC "m" shows "Rack A <m>". An empty MAC shows the name alone, or "-"
    // when that is empty too.
    details.Device = event->MAC.empty() ? OrNone(event->DeviceName)
                                        : OrNone(event->DeviceName + " <" + event->MAC + ">");
    details.SourceName = OrNone(event->SensorName);
  }
  details.Value = OrNone(event->Value);
  details.Status = OrNone(event->State);
  details.Alarm = event->State == "alarm";
  return details;
}

}  // namespace korvane
