/*
 * Reads and writes an acknowledgement request as three consecutive parts: the record header, the
 * ID list shared with TAlarmIds, then Comment, UntilClear and Until.
 */
#include "alarmack.h"

#include "alarmids.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TAlarmAck::TAlarmAck() : TPersist(rtAlarmAck) {}

// Each part starts where the previous one ended, and the total is the sum of the three byte
// counts. A failing trailing part still gives -1 after Ids was replaced.
int TAlarmAck::ReadBinary(const uint8_t* data, int length) {
  const int header = ReadHeaderItem(data, length);
  if (header < 0) {
    return -1;
  }
  const int ids = ReadIdItems(data + header, length - header, Ids);
  if (ids < 0) {
    return -1;
  }
  TItemReader in(data + header + ids, length - header - ids);
  const int rest = in.Str(Comment).Int(UntilClear).Double(Until).Result();
  return rest < 0 ? -1 : header + ids + rest;
}

int TAlarmAck::WriteBinary(uint8_t* buffer, int capacity) const {
  const int header = WriteHeaderItem(buffer, capacity);
  if (header < 0) {
    return -1;
  }
  const int ids = WriteIdItems(buffer + header, capacity - header, Ids);
  if (ids < 0) {
    return -1;
  }
  TItemWriter out(buffer + header + ids, capacity - header - ids);
  const int rest = out.Str(Comment).Int(UntilClear).Double(Until).Result();
  return rest < 0 ? -1 : header + ids + rest;
}

}  // namespace korvane
