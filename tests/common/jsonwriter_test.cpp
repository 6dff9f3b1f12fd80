/*
 * Exercises TJsonWriter, which builds one JSON object from chained member calls, and
 * AppendJsonString, which escapes text into a JSON string. BeginObject opens a named nested object
 * that later members go into until EndObject. Finish closes whatever is still open and returns the
 * text.
 */
#include "jsonwriter.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(JsonWriter, WritesNestedMembersInOrder) {
  TJsonWriter json;
  json.Member("a", "x").Member("n", int64_t{-5}).Member("b", true).Null("z");
  json.BeginObject("o").Member("i", 1).BeginObject("p").EndObject().EndObject();
  json.Member("last", false);
  // The nested "p" is empty, so it is written as {}, and "last" goes back into the outer object
  // after both EndObject calls.
  EXPECT_EQ(json.Finish(), R"({"a":"x","n":-5,"b":true,"z":null,"o":{"i":1,"p":{}},"last":false})");
  TJsonWriter open;
  open.BeginObject("left").Member("k", "v");
  // One object is left open, and Finish closes it as well as the outer one.
  EXPECT_EQ(open.Finish(), R"({"left":{"k":"v"}})");
}

// '/' is not escaped, and valid sequences of up to four bytes pass unchanged. Each byte of an
// invalid sequence becomes its own U+FFFD.
TEST(JsonWriter, EscapesTextAndReplacesWhatIsNotUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x00\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
      {"S\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\"S\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xFF", "\"\xEF\xBF\xBD\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                                  // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong '/'
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
  };
  for (const Case& row : cases) {
    std::string out;
    AppendJsonString(out, row.text);
    EXPECT_EQ(out, row.json) << row.json;
  }
}

}  // namespace
}  // namespace korvane
