#include "deviceaddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace korvane {

bool TDeviceAddress::Parse(const std::string& typed, bool cutAtSlash, TDeviceAddress& address,
                           std::string& error) {
  std::string text = typed;
  // The scheme in any case: "HTTP://" is pasted from browsers and manuals alike.
  static constexpr std::string_view kScheme = "http://";
  const auto schemeAt = [&text] {
    return std::search(
        text.begin(), text.end(), kScheme.begin(), kScheme.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  };
  for (auto at = schemeAt(); at != text.end(); at = schemeAt()) {
    text.erase(at, at + static_cast<std::ptrdiff_t>(kScheme.size()));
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
