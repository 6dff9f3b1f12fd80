/*
 * Escapes text into JSON strings, turns instants into RFC 3339 UTC text by integer arithmetic on
 * the day number, and builds one flat object. TJsonObject keeps the open object in text_, which
 * starts as "{". Each member goes through Name for its comma and quoted name, and Json() adds the
 * closing brace to a copy.
 */
#include "jsontext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "utf8.h"

namespace korvane {
namespace {

// Bytes that go into a JSON string as they are: printable ASCII but the quote and backslash.
bool Plain(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

void AppendJsonString(std::string& json, std::string_view text) {
  json += '"';
  for (size_t at = 0; at < text.size();) {
    // Runs of plain bytes, the common case, go in at once.
    size_t end = at;
    while (end < text.size() && Plain(static_cast<unsigned char>(text[end]))) {
      ++end;
    }
    json.append(text.substr(at, end - at));
    at = end;
    if (at == text.size()) {
      break;
    }
    // Only a quote, a backslash, a control byte, DEL or a byte of 0x80 and above gets here.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else if (const size_t length = Utf8SequenceLength(text, at); length > 0) {
      json.append(text.substr(at, length));
      at += length;
      continue;
    } else {
      json += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
    }
    ++at;
  }
  json += '"';
}

// Writes `value` as `digits` decimal digits at `out`.
void Digits(char* out, long long value, int digits) {
  // Fills from the right: value 5 with 2 digits gives "05", and a longer value keeps only its low
  // digits.
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json;
  json.reserve(text.size() + 2);
  AppendJsonString(json, text);
  return json;
}

std::string Rfc3339(double unixSeconds) {
  // Called for every time of every history line: civil date from the day number directly,
  // without the C library's broken-down time and formatting.
  const auto millis = static_cast<long long>(std::llround(unixSeconds * 1000.0));
  // Floor division, so millis -1 gives days -1 and ofDay 86399999, that is 23:59:59.999 of
  // 1969-12-31.
  const long long days = (millis >= 0 ? millis : millis - 86'399'999) / 86'400'000;
  const long long ofDay = millis - days * 86'400'000;
  // Days are counted from 0000-03-01, so a leap day ends its year, and an era is 400 years of
  // 146097 days. Traced for 0: z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp
  // 10, day 1, month 1, year 1970.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  std::string text = "0000-00-00T00:00:00.000Z";
  Digits(&text[0], std::clamp(year, 0LL, 9999LL), 4);
  Digits(&text[5], month, 2);
  Digits(&text[8], day, 2);
  Digits(&text[11], ofDay / 3'600'000, 2);
  Digits(&text[14], ofDay / 60'000 % 60, 2);
  Digits(&text[17], ofDay / 1000 % 60, 2);
  Digits(&text[20], ofDay % 1000, 3);
  return text;
}

void TJsonObject::Name(std::string_view name) {
  // More than the opening brace means a member precedes and needs the comma.
  if (text_.size() > 1) {
    text_ += ',';
  }
  AppendJsonString(text_, name);
  text_ += ':';
}

TJsonObject& TJsonObject::Int(std::string_view name, int64_t value) {
  Name(name);
  text_ += std::to_string(value);
  return *this;
}

TJsonObject& TJsonObject::Text(std::string_view name, std::string_view value) {
  Name(name);
  AppendJsonString(text_, value);
  return *this;
}

TJsonObject& TJsonObject::Bool(std::string_view name, bool value) {
  Name(name);
  text_ += value ? "true" : "false";
  return *this;
}

TJsonObject& TJsonObject::Time(std::string_view name, double unixSeconds) {
  return Raw(name, unixSeconds != 0.0 ? JsonString(Rfc3339(unixSeconds)) : "null");
}

TJsonObject& TJsonObject::Raw(std::string_view name, std::string_view json) {
  Name(name);
  text_ += json;
  return *this;
}

}  // namespace korvane
