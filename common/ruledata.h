// The event record: what happened, handed from a firing condition to its rule's action and
// sent to the desktop programs with the pop-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devlist.h"
#include "persist.h"

namespace korvane {

// Which condition type an event is meant for (`Source`).
enum EventSource : int {
  esTrap = 0,
  esDeviceWatchdog = 1,
  esValueWatchdog = 2,
  esServiceStart = 4,
};

// What kind of event it is (`Kind`).
enum EventKind : int {
  ekOther = 0,
  ekBinaryTrap = 1,
  ekSensorTrap = 2,
  ekColdStart = 3,
  ekTest = 4,
};

class TRuleData : public TPersist {
 public:
  TRuleData(int32_t source, int32_t kind);
  TRuleData(const TRuleData&) = delete;
  TRuleData& operator=(const TRuleData&) = delete;

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  // Stored, in binary order.
  double Time = 0.0;  // when the action ran (days since 30 December 1899)
  int32_t Source;
  int32_t Kind;
  std::string RuleName;
  std::string SensorName;
  std::string DeviceName;
  std::string IP;
  std::string MAC;
  std::string State;  // "alarm", "normal" or a trap's status text
  std::string Value;
  std::string Unit;
  std::string Message;  // the pop-up text after macro expansion

  // In memory only.
  uint8_t RepeatOnly = 0;  // the event repeats a reported state: pop-up only
  TDevList Devices;        // all watched devices
  TDevList NewInvalid;     // devices newly in error
  TDevList NewOk;          // devices newly back to normal
  // The SNMP version of the trap the event is (0 v1, 1 v2c, 3 v3); -1 for other events.
  int32_t TrapVersion = -1;
  // What the firing condition saw: 1 the alarm state, 0 the normal state, -1 an event that is
  // no alarm (power-up, service start, test). The service's alarm table follows it.
  int32_t AlarmState = -1;
  // Read from the box by a poll instead of received as a trap: the same sensor or input as a
  // trap would report it. The alarm table confirms, raises or clears alarms with it.
  bool ByPoll = false;
  // The alarm the event belongs to, for the alarm macros; ID 0: none.
  struct TAlarmInfo {
    int32_t ID = 0;
    double FirstSeen = 0.0;  // seconds since 1970-01-01 UTC
    int32_t Count = 0;
    double AgeSeconds = 0.0;
    std::string AckBy;
    std::string AckComment;
  } Alarm;

  // SensorName and DeviceName lowered, made on first use for all the rules that test the
  // event; the names must not change after that.
  const std::string& LowerSensorName() const;
  const std::string& LowerDeviceName() const;

 private:
  mutable std::optional<std::string> lowerSensorName_;
  mutable std::optional<std::string> lowerDeviceName_;

  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
