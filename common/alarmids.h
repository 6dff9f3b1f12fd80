// A list of alarm or mute IDs: the body of a clear or unmute request.
#pragma once

#include <cstdint>
#include <vector>

#include "persist.h"

namespace korvane {

class TAlarmIds : public TPersist {
 public:
  // More IDs than fit in one record are refused by the reader.
  static constexpr int kMaxIds = 8000;

  TAlarmIds();
  explicit TAlarmIds(std::vector<int32_t> ids);

  // Binary: the count, then one integer item per ID.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  std::vector<int32_t> Ids;
};

// Reads `count` and that many integer items of an ID list; the bytes consumed, or -1.
int ReadIdItems(const uint8_t* data, int length, std::vector<int32_t>& ids);
int WriteIdItems(uint8_t* buffer, int capacity, const std::vector<int32_t>& ids);

}  // namespace korvane
