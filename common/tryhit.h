// One recent trap that a rule tried on the service's recent traps would fire on: the trap as
// the service logged it, and what the rule's action would do for it.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

class TTryHit : public TPersist {
 public:
  TTryHit();

  // Binary: Time, Kind, DeviceName, IP, MAC, SensorName, Value, Unit, State, Action.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  double Time = 0.0;  // when the service took the trap, seconds since 1970-01-01 UTC
  int32_t Kind = 0;   // of the trap event: 1 binary, 2 sensor, 3 cold start
  std::string DeviceName;
  std::string IP;
  std::string MAC;
  std::string SensorName;
  std::string Value;
  std::string Unit;
  std::string State;
  // What the action would do, in one line: its texts with their macros expanded.
  std::string Action;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
