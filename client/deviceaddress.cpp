#include "deviceaddress.h"

#include <charconv>

namespace korvane {

bool TDeviceAddress::Parse(const std::string& typed, bool cutAtSlash, TDeviceAddress& address,
                           std::string& error) {
  std::string text = typed;
  static constexpr std::string_view kScheme = "http://";
  for (size_t at; (at = text.find(kScheme)) != std::string::npos;) {
    text.erase(at, kScheme.size());
  }
  TDeviceAddress parsed;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    parsed.Host = text;
  } else {
    parsed.Host = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    if (cutAtSlash) {
      rest = rest.substr(0, rest.find('/'));  // "host:8080/index.html"
    }
    int port = 0;
    auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    if (rest.empty() || failure != std::errc() || end != rest.data() + rest.size() || port < 1 ||
        port > 65535) {
      error = "'" + rest + "' is not a valid port number";
      return false;
    }
    parsed.Port = port;
  }
  // The position of the "/" is taken in the whole text: a host is never longer than that.
  if (const size_t slash = text.find('/'); cutAtSlash && slash != std::string::npos) {
    parsed.Host = parsed.Host.substr(0, slash);
  }
  address = parsed;
  return true;
}

}  // namespace korvane
