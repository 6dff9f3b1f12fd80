// Base of the conditions that poll devices on a schedule: owns the device list, the
// schedule, the confirmation delay, the edge filter and the reference-ping dependence.
#pragma once

#include <cstdint>

#include "custcondition.h"
#include "devlist.h"
#include "recordtypes.h"

namespace korvane {

class TPollCondition : public TCustCondition {
 public:
  TPollCondition(TRule* rule, int32_t conditionType, int recordType);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  double NextPoll = kNeverDateTime;
  int32_t ThreadId = -1;  // device library thread of the running poll, -1 when none
  TDevList DevList;
  int32_t Period = 2;  // schedule code: 0 never, 1 = 2 s ... 11 = 1 h
  int32_t DelayValue = 15;
  int32_t DelayUnit = 0;   // 0 seconds, 1 minutes, 2 hours
  int32_t Periodical = 0;  // 1: repeat the action on every poll while in alarm
  int32_t Edge = 3;        // 0 never, 1 alarm only, 2 normal only, 3 both

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
