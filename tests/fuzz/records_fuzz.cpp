// Reads every record class from arbitrary bytes. The first byte picks the class. A record
// that reads must write, and what it writes must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "alarm.h"
#include "alarmack.h"
#include "alarmids.h"
#include "alarmmute.h"
#include "alarmresult.h"
#include "devlist.h"
#include "execdata.h"
#include "global.h"
#include "mutelist.h"
#include "rule.h"
#include "ruledata.h"
#include "testdata.h"
#include "testrespdata.h"
#include "valuedata.h"

namespace {

using korvane::TPersist;

std::unique_ptr<TPersist> MakeRecord(uint8_t selector) {
  switch (selector % 14) {
    case 0:
      return std::make_unique<korvane::TRule>(nullptr);
    case 1:
      return std::make_unique<korvane::TGlobal>();
    case 2:
      return std::make_unique<korvane::TRuleData>(0, 0);
    case 3:
      return std::make_unique<korvane::TDevList>();
    case 4:
      return std::make_unique<korvane::TTestData>(nullptr);
    case 5:
      return std::make_unique<korvane::TTestRespData>();
    case 6:
      return std::make_unique<korvane::TValueData>();
    case 7:
      return std::make_unique<korvane::TAlarm>();
    case 8:
      return std::make_unique<korvane::TAlarmAck>();
    case 9:
      return std::make_unique<korvane::TAlarmIds>();
    case 10:
      return std::make_unique<korvane::TAlarmMute>();
    case 11:
      return std::make_unique<korvane::TMuteList>();
    case 12:
      return std::make_unique<korvane::TAlarmResult>();
    default:
      return std::make_unique<korvane::TExecData>("", "");
  }
}

std::vector<uint8_t> Write(const TPersist& record) {
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize * 2);
  const int n = record.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  if (n < 0) {
    __builtin_trap();  // a record that was read must fit twice the size it was read from
  }
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > TPersist::kRecordBufferSize) {
    return 0;
  }
  // An exact-size copy so that any read past the data is caught.
  const std::vector<uint8_t> input(data + 1, data + size);
  auto record = MakeRecord(data[0]);
  if (record->ReadBinary(input.data(), static_cast<int>(input.size())) < 0) {
    return 0;
  }
  const std::vector<uint8_t> written = Write(*record);
  auto again = MakeRecord(data[0]);
  if (again->ReadBinary(written.data(), static_cast<int>(written.size())) !=
          static_cast<int>(written.size()) ||
      Write(*again) != written) {
    __builtin_trap();
  }
  return 0;
}
