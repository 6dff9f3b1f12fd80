// Value watchdog: polls one value of one device (the first of the list) and compares it
// with a limit.
#pragma once

#include <cstdint>
#include <string>

#include "pollcondition.h"

namespace velmarapi {
struct TValues;
}

namespace korvane {

class TValWDCondition : public TPollCondition {
 public:
  explicit TValWDCondition(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // 1 when the watched device is in alarm now, else 0.
  int32_t AlarmCount() const override;

  // One poll of the first device of the list; its end comes back as WM_VALUES_DONE
  // (w: 0, l: the thread id).
  int StartPoll() override;
  bool IsAlarm(int index, const TDevItem& item) const override;
  // The poll `threadId` finished: -1 when it is not this condition's running poll (the
  // engine then closes that thread), else 0.
  int HandleResult(int threadId);
  // The engine's routing: the device index plays no part.
  int HandleResult(int deviceIndex, int threadId) override;
  // Takes the watched value, its name and unit and the device's name and MAC from a values
  // record; false when the record has no input, output or sensor SensID.
  bool ExtractValue(const velmarapi::TValues& values);

  // Input 1..n, output 151..., or a sensor's ID.
  int32_t SensID = 215;
  int32_t Compare = 0;  // 0 <, 1 >, 2 <=, 3 >=, 4 =, 5 !=
  double Value = 10.5;  // the limit

  // From the last values record, not stored. -999.0: none yet; -998.0: the poll failed.
  double CurrentValue = -999.0;
  std::string SensorName;
  std::string Unit;
  std::string DeviceName;
  std::string DeviceMAC;

 protected:
  void Evaluate() override;

 private:
  // Ends a poll that could not run: the value counts as failed.
  int FailPoll(const std::string& what, int threadId);

  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
