// Cursor over the items of a binary record. The first defect sticks: every later call does
// nothing and Result() reports -1, so a record's fields read as one chain.
#pragma once

#include <cstdint>
#include <string>

#include "itemcursor.h"
#include "persist.h"

namespace korvane {

class TItemReader {
 public:
  TItemReader(const uint8_t* data, int length) : data_(data), cursor_(length) {}

  // Takes the result of a read done elsewhere (a parent class's part): its count, or -1.
  TItemReader& Consumed(int count);
  TItemReader& Header(const TPersist& record);
  TItemReader& Int(int32_t& value);
  TItemReader& Str(std::string& text);
  TItemReader& Double(double& value);
  // A field appended to a record after its first release: records written before it end
  // here (or go on with another kind of item, such as the next record's header), and then
  // `value` takes `absent` and nothing is consumed.
  TItemReader& OptionalInt(int32_t& value, int32_t absent);
  // A text field appended to a record after its first release: a record written before it
  // ends here (or goes on with another kind of item), and then `text` keeps its value and
  // nothing is consumed. Read into a copy of the current record, an old writer's record
  // leaves the newer fields as they were.
  TItemReader& OptionalStr(std::string& text);
  // A contained record, read by its own ReadBinary.
  TItemReader& Record(TPersist& record);
  // A contained record appended to a record after its first release: read when the next
  // item is that record's header, else left as it is (old data, or the next record of a
  // list). `present` is the writer's; the reader ignores it.
  TItemReader& Optional(TPersist& record, bool present = true);

  // Bytes consumed so far, or -1 after a defect.
  int Result() const { return cursor_.Result(); }

 private:
  const uint8_t* Position() const { return data_ + cursor_.Offset(); }
  int Remaining() const { return cursor_.Remaining(); }

  const uint8_t* data_;
  TItemCursor cursor_;
};

}  // namespace korvane
