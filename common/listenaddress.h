// An address a server of the service listens on, as its setting writes it: "host:port", the
// host an IPv4 address or an IPv6 address in brackets ("127.0.0.1:8443", "[::1]:8443"), or
// a port alone, which is loopback ("8443" is "127.0.0.1:8443").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct TListenAddress {
  std::string Host;  // the address without brackets
  uint16_t Port = 0;

  // The address of `text`; nullopt with `error` set when it is not of that form.
  static std::optional<TListenAddress> Parse(std::string_view text, std::string& error);
};

}  // namespace korvane
