/*
 * Parses a listen setting into host and port. A bare port is prefixed with the IPv4 loopback and
 * parsed again. Otherwise the text splits at its last colon; the host must be IPv4, or IPv6 in
 * brackets, and the port a plain decimal number up to 65535.
 */
#include "listenaddress.h"

#include <arpa/inet.h>

#include <charconv>

namespace korvane {

std::optional<TListenAddress> TListenAddress::Parse(std::string_view text, std::string& error) {
  const auto refuse = [&]() -> std::optional<TListenAddress> {
    error = "'" + std::string(text) +
            "' is not address:port (such as 127.0.0.1:8443 or [::1]:8443) or a port";
    return std::nullopt;
  };
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    // A port alone: this machine only, until an address is named.
    std::string port = "127.0.0.1:" + std::string(text);
    return Parse(port, error);
  }
  // The last colon, so the colons inside "[::1]:8443" stay in the host; a colon first or last
  // would leave the host or port empty.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    return refuse();
  }
  std::string_view host = text.substr(0, colon);
  const bool bracketed = host.front() == '[';
  if (bracketed) {
    if (host.size() < 3 || host.back() != ']') {
      return refuse();
    }
    host = host.substr(1, host.size() - 2);
  }
  TListenAddress address;
  address.Host = std::string(host);
  unsigned char binary[16];
  const bool v6 = ::inet_pton(AF_INET6, address.Host.c_str(), binary) == 1;
  const bool v4 = ::inet_pton(AF_INET, address.Host.c_str(), binary) == 1;
  // An unbracketed IPv6 text such as "::1:8443" is refused, since its host "::1" is no IPv4
  // address.
  if ((bracketed && !v6) || (!bracketed && !v4)) {
    return refuse();
  }
  const std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (failure != std::errc() || end != port.data() + port.size() || value > 65535) {
    return refuse();
  }
  address.Port = static_cast<uint16_t>(value);
  return address;
}

}  // namespace korvane
