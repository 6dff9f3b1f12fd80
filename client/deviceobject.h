// One entry of the device dialog's list.
#pragma once

#include <string>

namespace korvane {

struct TDeviceObject {
  std::string Name;  // as the device gives it (UTF-8); empty until known
  std::string Address;
  int Port = 80;
  bool Local = false;  // the UDP search found the device
};

}  // namespace korvane
