// One device found by the UDP search, as the client keeps it (TUdps::GetDevice/SetDevice).
#pragma once

#include <string>

namespace velmarapi {

struct TUdpsDevice {
  std::string Name;
  std::string Address;
  std::string Mac;
  std::string Mask;
  std::string Gateway;
  std::string Dns;
  std::string Firmware;
  int Port = 80;
  int TypeCode = 0;
  int Dhcp = 0;
};

}  // namespace velmarapi
