// A line of a device watchdog's device list, as the user may type or paste it ("10.0.0.5",
// "10.0.0.5:8080", "HTTP://Box.Local:81/values.xml"), taken apart into address and port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

struct TDeviceEntry {
  std::string Address;
  int32_t Port = 80;

  bool operator==(const TDeviceEntry&) const = default;
};

// Lower-cases the line and drops every "http://"; a path from the first "/" on is dropped
// too. What is left is the address and, after the first ":", the port; both are trimmed. No
// port is 80, the devices' web port. Nothing, with `error` saying why, for a line without an
// address or with a port that is not a number from 1 to 65535: such a line must be
// corrected, never guessed.
std::optional<TDeviceEntry> ParseDeviceEntry(const std::string& line, std::string& error);

// The list box line of a device: the address, ":" and the port.
std::string DeviceLine(const std::string& address, int32_t port);

}  // namespace korvane
