// Cursor that appends the items of a binary record to a buffer. The first overflow sticks:
// every later call does nothing and Result() reports -1.
#pragma once

#include <cstdint>
#include <string>

#include "itemcursor.h"
#include "persist.h"

namespace korvane {

class TItemWriter {
 public:
  TItemWriter(uint8_t* buffer, int capacity) : buffer_(buffer), cursor_(capacity) {}

  // Takes the result of a write done elsewhere (a parent class's part): its count, or -1.
  TItemWriter& Written(int count);
  TItemWriter& Header(const TPersist& record);
  TItemWriter& Int(int32_t value);
  TItemWriter& Str(const std::string& text);
  TItemWriter& Double(double value);
  // An appended field (see TItemReader::OptionalInt): always written; `absent` is what
  // readers of older records take.
  TItemWriter& OptionalInt(int32_t value, int32_t /*absent*/) { return Int(value); }
  // An appended text field (see TItemReader::OptionalStr): always written.
  TItemWriter& OptionalStr(const std::string& text) { return Str(text); }
  // A contained record, written by its own WriteBinary.
  TItemWriter& Record(const TPersist& record);
  // A contained record that old readers do not know: written only when `present` (when it
  // holds anything but its defaults), so that old programs read the record as before.
  TItemWriter& Optional(const TPersist& record, bool present);

  // Bytes written so far, or -1 after an overflow.
  int Result() const { return cursor_.Result(); }

 private:
  uint8_t* Position() const { return buffer_ + cursor_.Offset(); }
  int Remaining() const { return cursor_.Remaining(); }

  uint8_t* buffer_;
  TItemCursor cursor_;
};

}  // namespace korvane
