// Record bytes for tests that talk to the service.
#pragma once

#include <cstdint>
#include <vector>

#include "persist.h"

namespace korvane::testing {

inline std::vector<uint8_t> Encode(const TPersist& record) {
  return record.Bytes();
}

template <typename T>
bool Decode(const std::vector<uint8_t>& bytes, T& record) {
  return record.ReadBinary(bytes.data(), static_cast<int>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

}  // namespace korvane::testing
