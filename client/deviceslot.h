// One device of the chooser: where it is, what the search said about it and what it answered.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"
#include "velmarapi.h"

namespace korvane {

struct TDeviceSlot {
  std::string Address;  // as typed or as found; empty takes the record's address
  uint16_t Port = 80;
  velmarapi::TFoundDevice Record;  // its name, address, mask, gateway and MAC are shown
  bool HasValues = false;
  bool Unauthorized = false;  // the device refused for lack of credentials
  bool HasGroups = false;     // the Inputs/Outputs/Sensors nodes exist
  velmarapi::TXmlParams Credentials;
  velmarapi::TValues Values;
  velmarapi::TCounts Counts;

  const std::string& RequestAddress() const { return Address.empty() ? Record.Address : Address; }
};

}  // namespace korvane
