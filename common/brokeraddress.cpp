/*
 * Parses a broker URL into host, port and TLS flag. The scheme sets the default port and TLS, and
 * one trailing slash is dropped. The host is then split from an optional port, either after a
 * closing bracket or at the last colon. Both parts are checked before the port replaces the
 * default. Every failure returns nothing and puts a one-sentence reason in `error`.
 */
#include "brokeraddress.h"

#include <charconv>

namespace korvane {

std::optional<TBrokerAddress> TBrokerAddress::Parse(std::string_view url, std::string& error) {
  TBrokerAddress address;
  constexpr std::string_view kPlain = "mqtt://";
  constexpr std::string_view kTls = "mqtts://";
  if (url.starts_with(kPlain)) {
    url.remove_prefix(kPlain.size());
    address.Port = 1883;
  } else if (url.starts_with(kTls)) {
    url.remove_prefix(kTls.size());
    address.Port = 8883;
    address.Tls = true;
  } else {
    error = "the broker URL must start with mqtt:// or mqtts://";
    return std::nullopt;
  }
  if (!url.empty() && url.back() == '/') {
    url.remove_suffix(1);
  }
  std::string_view port;
  if (url.starts_with('[')) {
    const size_t close = url.find(']');
    if (close == std::string_view::npos) {
      error = "the broker URL has an unclosed [";
      return std::nullopt;
    }
    address.Host = url.substr(1, close - 1);
    std::string_view rest = url.substr(close + 1);
    // After "]" only nothing, or ":" with at least one more character, may follow, so "[::1]:" and
    // "[::1]x" are refused.
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) {
      error = "the broker URL has text after its host";
      return std::nullopt;
    }
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    const size_t colon = url.rfind(':');
    address.Host = url.substr(0, colon);
    // Without a colon, substr(0, npos) took the whole text as host, and port stays empty so the
    // scheme's default holds.
    if (colon != std::string_view::npos) {
      port = url.substr(colon + 1);
      if (port.empty()) {
        error = "the broker URL has an empty port";
        return std::nullopt;
      }
    }
  }
  if (address.Host.empty() || address.Host.find_first_of("/?#@ ") != std::string::npos) {
    error = "the broker URL names no usable host";
    return std::nullopt;
  }
  if (!port.empty()) {
    int number = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars must consume the whole port: "18a3" stops at 'a' and is refused, and "0", "-1"
    // and "65536" fail the range.
    if (failure != std::errc() || end != port.data() + port.size() || number < 1 ||
        number > 65535) {
      error = "the broker URL's port is not a number from 1 to 65535";
      return std::nullopt;
    }
    address.Port = number;
  }
  return address;
}

}  // namespace korvane
