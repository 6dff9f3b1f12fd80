// A rule's current value and state, as the desktop programs show it.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

class TValueData : public TPersist {
 public:
  TValueData();

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  double Value = -999.0;  // last value read by a value watchdog; -999.0: no value
  std::string SensorName;
  std::string Unit;
  int32_t State = -1;  // -1 unknown, 0 normal, 1 alarm
  int32_t AlarmCount = 0;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
