/*
 * Holds one event as it passes from a condition to an action and to the desktop programs. Items
 * lists the stored fields once, and both ReadBinary and WriteBinary walk it. The lowered-name
 * accessors cache their result on first use.
 */
#include "ruledata.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "pattern.h"
#include "recordtypes.h"

namespace korvane {

TRuleData::TRuleData(int32_t source, int32_t kind)
    : TPersist(rtRuleData), Source(source), Kind(kind) {}

// One list of items serves reading and writing.
template <class Self, class Cursor>
Cursor& TRuleData::Items(Self& self, Cursor& cursor) {
  // One header item, then the fields in this order. The order is the format, and the
  // in-memory-only members are not part of it.
  return cursor.Header(self)
      .Double(self.Time)
      .Int(self.Source)
      .Int(self.Kind)
      .Str(self.RuleName)
      .Str(self.SensorName)
      .Str(self.DeviceName)
      .Str(self.IP)
      .Str(self.MAC)
      .Str(self.State)
      .Str(self.Value)
      .Str(self.Unit)
      .Str(self.Message);
}

const std::string& TRuleData::LowerSensorName() const {
  // Lowered on the first call and kept afterwards. A later change to SensorName is not reflected,
  // which is why the names must stay fixed once tested.
  if (!lowerSensorName_) {
    lowerSensorName_ = LowerAscii(SensorName);
  }
  return *lowerSensorName_;
}

const std::string& TRuleData::LowerDeviceName() const {
  if (!lowerDeviceName_) {
    lowerDeviceName_ = LowerAscii(DeviceName);
  }
  return *lowerDeviceName_;
}

int TRuleData::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // There is no base call here: the single Header item is the record's only header.
  return Items(*this, in).Result();
}

int TRuleData::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
