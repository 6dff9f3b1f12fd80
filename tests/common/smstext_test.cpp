#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smstext.h"

namespace korvane {
namespace {

TEST(RemoveDegreeSigns, RemovesOnlyTheDegreeSign) {
  EXPECT_EQ(RemoveDegreeSigns("Temp 25 °C, °°limit 30°"), "Temp 25 C, limit 30");
  // Other characters that share a byte with the sign's UTF-8 form stay whole.
  EXPECT_EQ(RemoveDegreeSigns("±0 \xE2\x82\xB0 \xB0"), "±0 \xE2\x82\xB0 \xB0");
  // Broken UTF-8: removing the inner sign joins the outer bytes into another one (found by
  // fuzzing); no sign may reach the gateway.
  EXPECT_EQ(RemoveDegreeSigns("a\xC2\xC2\xB0\xB0"
                              "b"),
            "ab");
}

TEST(SplitSmsText, SplitsLongTextsIntoNumberedParts) {
  struct Case {
    size_t length;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {""}},
      {155, {std::string(155, 'a')}},
      {156, {"[1/2] " + std::string(149, 'a'), "[2/2] " + std::string(7, 'a')}},
      {298, {"[1/2] " + std::string(149, 'a'), "[2/2] " + std::string(149, 'a')}},
      {299,
       {"[1/3] " + std::string(149, 'a'), "[2/3] " + std::string(149, 'a'),
        "[3/3] " + std::string(1, 'a')}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitSmsText(std::string(c.length, 'a')), c.expected) << c.length;
  }
  EXPECT_EQ(SplitSmsText(std::string(1490, 'a')).back().substr(0, 8), "[10/10] ");
}

TEST(SplitSmsText, CutsOnACharacterBoundary) {
  // 148 ASCII bytes and then two-byte characters: byte 149 would split the first "é".
  const std::string text = std::string(148, 'a') + "éééé";
  const std::vector<std::string> parts = SplitSmsText(text);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "[1/2] " + std::string(148, 'a'));
  EXPECT_EQ(parts[1], "[2/2] éééé");
  // A text that is no UTF-8 at all is still cut at the byte limit.
  EXPECT_EQ(SplitSmsText(std::string(160, '\x80'))[0].size(), 6u + 149u);
}

}  // namespace
}  // namespace korvane
