// A request to acknowledge alarms: which ones, with what comment, and for how long (until each
// clears, or until an instant in seconds since 1970-01-01 UTC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist.h"

namespace korvane {

class TAlarmAck : public TPersist {
 public:
  TAlarmAck();

  // Binary: the ID list (count and IDs), Comment, UntilClear, Until.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  std::vector<int32_t> Ids;
  std::string Comment;
  int32_t UntilClear = 1;  // 1: until the alarm clears; 0: until `Until`
  double Until = 0.0;
};

}  // namespace korvane
