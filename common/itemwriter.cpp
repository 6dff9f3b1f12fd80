/*
 * Each item write runs only while the cursor has not failed, into the bytes left at the cursor's
 * position. Its count, or -1, advances the cursor through Written, and a count past the capacity
 * also fails it.
 */
#include "itemwriter.h"

namespace korvane {

TItemWriter& TItemWriter::Written(int count) {
  cursor_.Advance(count);
  return *this;
}

TItemWriter& TItemWriter::Header(const TPersist& record) {
  return cursor_.Failed() ? *this : Written(record.WriteHeaderItem(Position(), Remaining()));
}

TItemWriter& TItemWriter::Int(int32_t value) {
  return cursor_.Failed() ? *this : Written(TPersist::WriteIntItem(Position(), Remaining(), value));
}

TItemWriter& TItemWriter::Str(const std::string& text) {
  return cursor_.Failed() ? *this : Written(TPersist::WriteStrItem(Position(), Remaining(), text));
}

TItemWriter& TItemWriter::Double(double value) {
  return cursor_.Failed() ? *this
                          : Written(TPersist::WriteDoubleItem(Position(), Remaining(), value));
}

TItemWriter& TItemWriter::Record(const TPersist& record) {
  return cursor_.Failed() ? *this : Written(record.WriteBinary(Position(), Remaining()));
}

TItemWriter& TItemWriter::Optional(const TPersist& record, bool present) {
  // Nothing at all is written when absent, so a reader's Optional finds no header there.
  return present ? Record(record) : *this;
}

}  // namespace korvane
