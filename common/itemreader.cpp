#include "itemreader.h"

namespace korvane {

TItemReader& TItemReader::Consumed(int count) {
  if (!failed_) {
    if (count < 0 || count > Remaining()) {
      failed_ = true;
    } else {
      position_ += count;
    }
  }
  return *this;
}

TItemReader& TItemReader::Header(const TPersist& record) {
  return failed_ ? *this : Consumed(record.ReadHeaderItem(Position(), Remaining()));
}

TItemReader& TItemReader::Int(int32_t& value) {
  return failed_ ? *this : Consumed(TPersist::ReadIntItem(Position(), Remaining(), value));
}

TItemReader& TItemReader::Str(std::string& text) {
  return failed_ ? *this : Consumed(TPersist::ReadStrItem(Position(), Remaining(), text));
}

TItemReader& TItemReader::Double(double& value) {
  return failed_ ? *this : Consumed(TPersist::ReadDoubleItem(Position(), Remaining(), value));
}

TItemReader& TItemReader::Record(TPersist& record) {
  return failed_ ? *this : Consumed(record.ReadBinary(Position(), Remaining()));
}

}  // namespace korvane
