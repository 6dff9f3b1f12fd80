#include "itemwriter.h"

namespace korvane {

TItemWriter& TItemWriter::Written(int count) {
  if (!failed_) {
    if (count < 0 || count > Remaining()) {
      failed_ = true;
    } else {
      position_ += count;
    }
  }
  return *this;
}

TItemWriter& TItemWriter::Header(const TPersist& record) {
  return failed_ ? *this : Written(record.WriteHeaderItem(Position(), Remaining()));
}

TItemWriter& TItemWriter::Int(int32_t value) {
  return failed_ ? *this : Written(TPersist::WriteIntItem(Position(), Remaining(), value));
}

TItemWriter& TItemWriter::Str(const std::string& text) {
  return failed_ ? *this : Written(TPersist::WriteStrItem(Position(), Remaining(), text));
}

TItemWriter& TItemWriter::Double(double value) {
  return failed_ ? *this : Written(TPersist::WriteDoubleItem(Position(), Remaining(), value));
}

TItemWriter& TItemWriter::Record(const TPersist& record) {
  return failed_ ? *this : Written(record.WriteBinary(Position(), Remaining()));
}

}  // namespace korvane
