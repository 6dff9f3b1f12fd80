// Value watchdog: polls one value of one device (the first of the list) and compares it
// with a limit.
#pragma once

#include <cstdint>
#include <string>

#include "pollcondition.h"

namespace korvane {

class TValWDCondition : public TPollCondition {
 public:
  explicit TValWDCondition(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Input 1..n, output 151..., or a sensor's ID.
  int32_t SensID = 215;
  int32_t Compare = 0;  // 0 <, 1 >, 2 <=, 3 >=, 4 =, 5 !=
  double Value = 10.5;  // the limit

  // From the last values record, not stored. -999.0: none yet; -998.0: the poll failed.
  double CurrentValue = -999.0;
  std::string SensorName;
  std::string Unit;
  std::string DeviceName;
  std::string DeviceMAC;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
