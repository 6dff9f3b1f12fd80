/*
 * Reads and writes one trap hit in the binary record form. Both directions go through the single
 * field list in Items, so reading and writing always keep the same fields in the same order.
 */
#include "tryhit.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TTryHit::TTryHit() : TPersist(rtTryHit) {}

template <class Self, class Cursor>
Cursor& TTryHit::Items(Self& self, Cursor& cursor) {
  // This chain is the wire order after the record header; inserting or moving a field here changes
  // the record for both reader and writer at once.
  return cursor.Header(self)
      .Double(self.Time)
      .Int(self.Kind)
      .Str(self.DeviceName)
      .Str(self.IP)
      .Str(self.MAC)
      .Str(self.SensorName)
      .Str(self.Value)
      .Str(self.Unit)
      .Str(self.State)
      .Str(self.Action);
}

int TTryHit::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TTryHit::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
