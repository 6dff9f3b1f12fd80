// The service's answer to an alarm request: a result code and a text that says what was done
// or why nothing was.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

enum AlarmResultCode : int32_t {
  arDone = 0,
  arUnknownAlarm = 1,  // an ID names no alarm in the table
  arExpiryPassed = 2,  // the acknowledgement's expiry is not in the future
  arNoEnd = 3,         // a mute without an end in the future
  arBadRequest = 4,    // unreadable, empty, or naming no rule or device
  arUnknownMute = 5,   // an ID names no mute in force
  arLimitReached = 6,  // no room for another mute
  arNotStored = 7,     // the change could not be written to disk, and was undone
};

class TAlarmResult : public TPersist {
 public:
  TAlarmResult();
  TAlarmResult(int32_t code, std::string text);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  int32_t Code = arDone;
  std::string Text;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
