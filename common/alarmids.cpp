/*
 * Encodes an ID list as a count item followed by one integer item per ID, behind a record header.
 * ReadIdItems and WriteIdItems also serve the acknowledgement request.
 */
#include "alarmids.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TAlarmIds::TAlarmIds() : TPersist(rtAlarmIds) {}

TAlarmIds::TAlarmIds(std::vector<int32_t> ids) : TPersist(rtAlarmIds), Ids(std::move(ids)) {}

// A count outside 0..kMaxIds is refused before anything is allocated. ids changes only when every
// item was read, so count 3 with two IDs present leaves ids as it was.
int ReadIdItems(const uint8_t* data, int length, std::vector<int32_t>& ids) {
  TItemReader in(data, length);
  int32_t count = 0;
  if (in.Int(count).Result() < 0 || count < 0 || count > TAlarmIds::kMaxIds) {
    return -1;
  }
  std::vector<int32_t> read(static_cast<size_t>(count));
  for (int32_t& id : read) {
    in.Int(id);
  }
  if (in.Result() >= 0) {
    ids = std::move(read);
  }
  return in.Result();
}

int WriteIdItems(uint8_t* buffer, int capacity, const std::vector<int32_t>& ids) {
  TItemWriter out(buffer, capacity);
  out.Int(static_cast<int32_t>(ids.size()));
  for (const int32_t id : ids) {
    out.Int(id);
  }
  return out.Result();
}

// The header is read on its own first, to learn where the ID list begins.
int TAlarmIds::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  in.Header(*this);
  if (in.Result() < 0) {
    return -1;
  }
  const int header = in.Result();
  const int items = ReadIdItems(data + header, length - header, Ids);
  return items < 0 ? -1 : header + items;
}

int TAlarmIds::WriteBinary(uint8_t* buffer, int capacity) const {
  const int header = WriteHeaderItem(buffer, capacity);
  if (header < 0) {
    return -1;
  }
  const int items = WriteIdItems(buffer + header, capacity - header, Ids);
  return items < 0 ? -1 : header + items;
}

}  // namespace korvane
