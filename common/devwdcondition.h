// Device watchdog: polls a list of devices and fires when one cannot be read, loses a
// sensor, or leaves its normal state.
#pragma once

#include <cstdint>

#include "pollcondition.h"

namespace korvane {

class TDevWDCondition : public TPollCondition {
 public:
  explicit TDevWDCondition(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Not stored.
  int32_t ThreadFailed = 0;  // the last poll's thread could not run
  int32_t State = 0;         // condition state: 1 alarm; 0 after activation

  // Which errors count as alarm, and whether every change runs the action.
  int32_t DevError = 1;
  int32_t SensError = 0;
  int32_t OutOfRange = 0;
  int32_t InvokeAll = 1;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
