// The answer to a test request.
#pragma once

#include <cstdint>

#include "persist.h"

namespace korvane {

class TTestRespData : public TPersist {
 public:
  TTestRespData();
  // Reads a binary record; `result` gets the ReadBinary result.
  TTestRespData(const uint8_t* data, int length, int& result);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  int32_t OutputState = -1;  // tested relay output: 0 off, 1 on, -1 unknown or no relay test
  int32_t Result = -1;       // 0 success, -1 failure, -2 manual control not allowed

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
