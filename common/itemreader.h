// Cursor over the items of a binary record. The first defect sticks: every later call does
// nothing and Result() reports -1, so a record's fields read as one chain.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

class TItemReader {
 public:
  TItemReader(const uint8_t* data, int length) : data_(data), length_(length) {}

  // Takes the result of a read done elsewhere (a parent class's part): its count, or -1.
  TItemReader& Consumed(int count);
  TItemReader& Header(const TPersist& record);
  TItemReader& Int(int32_t& value);
  TItemReader& Str(std::string& text);
  TItemReader& Double(double& value);
  // A contained record, read by its own ReadBinary.
  TItemReader& Record(TPersist& record);

  // Bytes consumed so far, or -1 after a defect.
  int Result() const { return failed_ ? -1 : position_; }

 private:
  const uint8_t* Position() const { return data_ + position_; }
  int Remaining() const { return length_ - position_; }

  const uint8_t* data_;
  int length_;
  int position_ = 0;
  bool failed_ = false;
};

}  // namespace korvane
