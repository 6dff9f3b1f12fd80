// A device address as the user types it into the device dialogs: "http://host:port/path".
#pragma once

#include <string>

namespace korvane {

struct TDeviceAddress {
  static constexpr int kDefaultPort = 80;

  std::string Host;
  int Port = kDefaultPort;

  // Every "http://" (in any case) is removed; the host ends at the first ":", after which the port
  // follows as a whole number (no ":" gives port 80). With `cutAtSlash` the host is also cut before
  // the first "/" of the text, and the port before a "/" after it. False, with `error` naming the
  // text, for a port that is not a number from 1 to 65535.
  static bool Parse(const std::string& typed, bool cutAtSlash, TDeviceAddress& address,
                    std::string& error);
};

}  // namespace korvane
