/*
 * Reads and writes a rule's current value and state as a binary record. Reading and writing share
 * the field list in Items, so both keep the same order.
 */
#include "valuedata.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TValueData::TValueData() : TPersist(rtValueData) {}

template <class Self, class Cursor>
Cursor& TValueData::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Double(self.Value)
      .Str(self.SensorName)
      .Str(self.Unit)
      .Int(self.State)
      .Int(self.AlarmCount);
}

int TValueData::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The cursor's result is returned as is; TTryResult treats a negative one as a failed read.
  return Items(*this, in).Result();
}

int TValueData::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
