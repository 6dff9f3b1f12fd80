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
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

int32_t PortOrDefault(std::string_view text) {
  int32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() ? port : kDefaultPort;
}

}  // namespace

TDeviceEntry ParseDeviceEntry(const std::string& line) {
  std::string text = line;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (size_t at; (at = text.find(kScheme)) != std::string::npos;) {
    text.erase(at, kScheme.size());
  }
  // A pasted address may carry a page: "box:81/values.xml" is the device box, port 81.
  std::string_view rest(text);
  rest = rest.substr(0, rest.find('/'));

  TDeviceEntry entry;
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    entry.Address = Trimmed(rest);
  } else {
    entry.Address = Trimmed(rest.substr(0, colon));
    entry.Port = PortOrDefault(Trimmed(rest.substr(colon + 1)));
  }
  return entry;
}

std::string DeviceLine(const std::string& address, int32_t port) {
  return address + ":" + std::to_string(port);
}

}  // namespace korvane
