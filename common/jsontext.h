// JSON text for the lines and documents Korvane writes for other programs to read (the alarm
// history, korvanectl's --json). Writing only; texts must be UTF-8, and bytes that are not
// become U+FFFD. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// An instant in seconds since 1970-01-01 UTC as RFC 3339 UTC text with milliseconds,
// "2024-12-13T17:18:05.250Z".
std::string Rfc3339(double unixSeconds);

// Builds one JSON object, member by member, in the order they are added.
class TJsonObject {
 public:
  TJsonObject() { text_.reserve(512); }

  TJsonObject& Int(std::string_view name, int64_t value);
  TJsonObject& Text(std::string_view name, std::string_view value);
  TJsonObject& Bool(std::string_view name, bool value);
  // An instant (Rfc3339), or null when `unixSeconds` is 0 (not set).
  TJsonObject& Time(std::string_view name, double unixSeconds);
  // `json` must already be a JSON value.
  TJsonObject& Raw(std::string_view name, std::string_view json);

  std::string Json() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);

  std::string text_ = "{";
};

}  // namespace korvane
