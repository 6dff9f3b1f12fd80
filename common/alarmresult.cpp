/*
 * Reads and writes the service's answer to an alarm request as record header, code and text,
 * through one field list shared by both directions.
 */
#include "alarmresult.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TAlarmResult::TAlarmResult() : TPersist(rtAlarmResult) {}

TAlarmResult::TAlarmResult(int32_t code, std::string text)
    : TPersist(rtAlarmResult), Code(code), Text(std::move(text)) {}

template <class Self, class Cursor>
Cursor& TAlarmResult::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Int(self.Code).Str(self.Text);
}

int TAlarmResult::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TAlarmResult::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
