/*
 * Each item read runs only while the cursor has not failed. It reads at the cursor's position with
 * the bytes left, and passes its count, or its negative defect, to the cursor through Consumed.
 */
#include "itemreader.h"

namespace korvane {

TItemReader& TItemReader::Consumed(int count) {
  cursor_.Advance(count);
  return *this;
}

TItemReader& TItemReader::Header(const TPersist& record) {
  return cursor_.Failed() ? *this : Consumed(record.ReadHeaderItem(Position(), Remaining()));
}

TItemReader& TItemReader::Int(int32_t& value) {
  return cursor_.Failed() ? *this : Consumed(TPersist::ReadIntItem(Position(), Remaining(), value));
}

TItemReader& TItemReader::Str(std::string& text) {
  return cursor_.Failed() ? *this : Consumed(TPersist::ReadStrItem(Position(), Remaining(), text));
}

TItemReader& TItemReader::Double(double& value) {
  return cursor_.Failed() ? *this
                          : Consumed(TPersist::ReadDoubleItem(Position(), Remaining(), value));
}

TItemReader& TItemReader::OptionalInt(int32_t& value, int32_t absent) {
  if (cursor_.Failed()) {
    return *this;
  }
  // No int item here: the default goes in and the cursor stays, so the next read sees the same
  // bytes.
  if (!TPersist::IsIntItem(Position(), Remaining())) {
    value = absent;
    return *this;
  }
  return Int(value);
}

TItemReader& TItemReader::OptionalStr(std::string& text) {
  if (cursor_.Failed() || !TPersist::IsStrItem(Position(), Remaining())) {
    return *this;
  }
  return Str(text);
}

TItemReader& TItemReader::Record(TPersist& record) {
  return cursor_.Failed() ? *this : Consumed(record.ReadBinary(Position(), Remaining()));
}

TItemReader& TItemReader::Optional(TPersist& record, bool /*present*/) {
  // The header is only probed, and Record reads from the same position, so a record that is not
  // there consumes nothing and stays as it was.
  if (cursor_.Failed() || record.ReadHeaderItem(Position(), Remaining()) < 0) {
    return *this;
  }
  return Record(record);
}

}  // namespace korvane
