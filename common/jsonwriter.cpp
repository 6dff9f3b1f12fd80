/*
 * Builds one JSON document in text_, opening the top-level object at construction. Key writes a
 * comma unless first_ says the current object has no member yet, then the quoted key and a colon.
 * BeginObject raises depth_ and resets first_, EndObject closes only nested objects, and Finish
 * closes whatever is still open and hands the text over.
 */
#include "jsonwriter.h"

#include <array>

#include "utf8.h"

namespace korvane {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above are checked first: a valid sequence is copied whole, and a byte that
    // starts none becomes U+FFFD, skipping only that byte.
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

TJsonWriter::TJsonWriter() : text_("{") {}

void TJsonWriter::Key(std::string_view key) {
  if (!first_) {
    text_ += ',';
  }
  first_ = false;
  AppendJsonString(text_, key);
  text_ += ':';
}

TJsonWriter& TJsonWriter::Member(std::string_view key, std::string_view text) {
  Key(key);
  AppendJsonString(text_, text);
  return *this;
}

TJsonWriter& TJsonWriter::Member(std::string_view key, int64_t number) {
  Key(key);
  text_ += std::to_string(number);
  return *this;
}

TJsonWriter& TJsonWriter::Member(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

TJsonWriter& TJsonWriter::BeginObject(std::string_view key) {
  Key(key);
  text_ += '{';
  ++depth_;
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  // The top-level object at depth 1 stays open for Finish. Setting first_ to false gives the next
  // member after the closed object its comma.
  if (depth_ > 1) {
    text_ += '}';
    --depth_;
    first_ = false;
  }
  return *this;
}

std::string TJsonWriter::Finish() {
  for (; depth_ > 0; --depth_) {
    text_ += '}';
  }
  return std::move(text_);
}

}  // namespace korvane
