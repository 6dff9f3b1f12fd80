// Writes one JSON document (RFC 8259) into a string, member by member, for the documents the
// service hands to other programs: event and alarm messages, history lines. Texts are taken
// as UTF-8; a byte sequence that is not UTF-8 is written as U+FFFD, so the output is always
// valid JSON whatever a box put into a trap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

class TJsonWriter {
 public:
  // Opens the top-level object.
  TJsonWriter();

  TJsonWriter& Member(std::string_view key, std::string_view text);
  TJsonWriter& Member(std::string_view key, const char* text) {
    return Member(key, std::string_view(text));
  }
  TJsonWriter& Member(std::string_view key, int64_t number);
  TJsonWriter& Member(std::string_view key, int32_t number) {
    return Member(key, static_cast<int64_t>(number));
  }
  TJsonWriter& Member(std::string_view key, bool value);
  TJsonWriter& Null(std::string_view key);
  // A nested object; EndObject closes it.
  TJsonWriter& BeginObject(std::string_view key);
  TJsonWriter& EndObject();

  // Closes every open object and returns the document; the writer is spent.
  std::string Finish();

 private:
  void Key(std::string_view key);

  std::string text_;
  int depth_ = 1;
  bool first_ = true;
};

// Appends `text` as a JSON string literal, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace korvane
