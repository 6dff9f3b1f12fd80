/*
 * Reads and writes the test answer as a header followed by OutputState and Result. One Items chain
 * is run with either a reader or a writer cursor, so reading and writing visit the same items in
 * the same order.
 */
#include "testrespdata.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TTestRespData::TTestRespData() : TPersist(rtTestRespData) {}

TTestRespData::TTestRespData(const uint8_t* data, int length, int& result) : TTestRespData() {
  result = ReadBinary(data, length);
}

// Self is const when writing and non-const when reading, so one template serves both directions.
template <class Self, class Cursor>
Cursor& TTestRespData::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Int(self.OutputState).Int(self.Result);
}

int TTestRespData::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TTestRespData::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
