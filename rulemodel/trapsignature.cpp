/*
 * Gives the text of one trap field as conditions match it: names lowered, MAC and IP as received,
 * and empty for an unknown field.
 */
#include "trapsignature.h"

#include "ruledata.h"

namespace korvane {

std::string_view TTrapSignature::FieldText(const TRuleData& event, TField field) {
  switch (field) {
    case tfSensorName:
      return event.LowerSensorName();
    case tfDeviceName:
      return event.LowerDeviceName();
    case tfMAC:
      return event.MAC;
    case tfIP:
      return event.IP;
    default:
      return {};
  }
}

}  // namespace korvane
