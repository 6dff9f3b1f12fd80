// Where the MQTT publisher connects: `mqtt://host[:port]` (plain, port 1883 by default) or
// `mqtts://host[:port]` (TLS, 8883). IPv6 hosts are written in brackets: mqtt://[::1]:1883.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct TBrokerAddress {
  std::string Host;
  int Port = 0;
  bool Tls = false;

  // Nothing, with `error` set, when `url` is not of that form.
  static std::optional<TBrokerAddress> Parse(std::string_view url, std::string& error);
};

}  // namespace korvane
