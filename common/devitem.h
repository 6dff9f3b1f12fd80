// One device of a device list: its address and, while a watchdog polls it, its state.
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"
#include "recordtypes.h"

namespace korvane {

class TDevItem : public TPersist {
 public:
  TDevItem();
  TDevItem(std::string ip, int32_t alarm, int32_t port);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Stored fields.
  std::string IP = "<Enter IP address>";
  int32_t Port = 80;      // the device's web port
  std::string SrcStatus;  // what is in error: "device", "sensor", "range" or empty

  // Polling state, never stored.
  int32_t Alarm = 0;         // confirmed state: 1 alarm, 0 normal
  int32_t AlarmPending = 0;  // a change to alarm waits for AlarmAt
  int32_t NormalPending = 0;
  double AlarmAt = kNeverDateTime;
  double NormalAt = kNeverDateTime;
  int32_t DevErr = 0;  // results of the last poll
  int32_t SensErr = 0;
  int32_t RangeErr = 0;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
