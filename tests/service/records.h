// Record bytes for tests that talk to the service.
#pragma once

#include <cstdint>
#include <vector>

#include "persist.h"

namespace korvane::testing {

inline std::vector<uint8_t> Encode(const TPersist& record) {
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize);
  const int n = record.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}

template <typename T>
bool Decode(const std::vector<uint8_t>& bytes, T& record) {
  return record.ReadBinary(bytes.data(), static_cast<int>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

}  // namespace korvane::testing
