// JSON text of the history lines: strings escaped and made UTF-8, instants in RFC 3339.
#include "jsontext.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(JsonText, StringsAreEscapedAndAlwaysUtf8) {
  const struct {
    const char* text;
    const char* json;
  } cases[] = {
      {"", R"("")"},
      {"Rack A", R"("Rack A")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\r\nb\tc\x01", R"("a\r\nb\tc\u0001")"},
      {"Kühlraum 3 °C", "\"Kühlraum 3 °C\""},
      {"bad \xFF byte, cut \xC3", "\"bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"beyond \xF4\x90\x80\x80", "\"beyond \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\x7F", R"("\u007f")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

TEST(JsonText, InstantsInRfc3339Utc) {
  // Rfc3339 takes seconds since the epoch as a double and always writes UTC with three fraction
  // digits.
  EXPECT_EQ(Rfc3339(0.0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(Rfc3339(951782400.25), "2000-02-29T00:00:00.250Z");
  // .9996 rounds up to the next whole second, 06.000, rather than being truncated to 05.999.
  EXPECT_EQ(Rfc3339(1734109085.9996), "2024-12-13T16:58:06.000Z");  // rounded to the millisecond
  EXPECT_EQ(Rfc3339(4102444799.0), "2099-12-31T23:59:59.000Z");
  // A negative instant counts back from the epoch: -1.5 is 23:59:58.500 on the day before.
  EXPECT_EQ(Rfc3339(-1.5), "1969-12-31T23:59:58.500Z");
}

TEST(JsonText, ObjectsKeepTheirMembersInOrder) {
  EXPECT_EQ(TJsonObject().Json(), "{}");
  // Members appear in call order. Time with 0.0 writes null, unlike Rfc3339(0.0), and Raw inserts
  // its text unquoted.
  EXPECT_EQ(TJsonObject()
                .Int("id", 7)
                .Text("name", "x")
                .Bool("open", false)
                .Time("at", 0.0)
                .Raw("more", "[1]")
                .Json(),
            R"({"id":7,"name":"x","open":false,"at":null,"more":[1]})");
}

}  // namespace
}  // namespace korvane
