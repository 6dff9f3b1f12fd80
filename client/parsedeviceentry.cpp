#include "parsedeviceentry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace korvane {
namespace {

constexpr int32_t kDefaultPort = 80;
constexpr std::string_view kScheme = "http://";

std::string_view Trimmed(std::string_view text) {
  // The cast keeps chars above 127 from reaching isspace as negative values.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<int32_t> PortOf(std::string_view text) {
  // A bare colon, as in "box:", leaves an empty port and so means port 80.
  if (text.empty()) {
    return kDefaultPort;
  }
  int32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars must use up the whole text: "81x" stops early, and "99999" or "0" fall outside the
  // range; a sign or inner blank is refused too.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

std::optional<TDeviceEntry> ParseDeviceEntry(const std::string& line, std::string& error) {
  std::string text = line;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Each removal searches again from the start, so every occurrence goes.
  for (size_t at; (at = text.find(kScheme)) != std::string::npos;) {
    text.erase(at, kScheme.size());
  }
  // A pasted address may carry a page: "box:81/values.xml" is the device box, port 81.
  std::string_view rest(text);
  // With no "/", find returns npos and substr(0, npos) keeps the whole text.
  rest = rest.substr(0, rest.find('/'));

  TDeviceEntry entry;
  const size_t colon = rest.find(':');
  entry.Address = Trimmed(rest.substr(0, colon));
  if (colon != std::string_view::npos) {
    const std::string_view port = Trimmed(rest.substr(colon + 1));
    const std::optional<int32_t> number = PortOf(port);
    if (!number) {
      error = "'" + std::string(port) + "' is not a port number from 1 to 65535";
      return std::nullopt;
    }
    entry.Port = *number;
  }
  // Checked after the port, so a line with both faults reports the port.
  if (entry.Address.empty()) {
    error = "no device address";
    return std::nullopt;
  }
  return entry;
}

std::string DeviceLine(const std::string& address, int32_t port) {
  return address + ":" + std::to_string(port);
}

}  // namespace korvane
