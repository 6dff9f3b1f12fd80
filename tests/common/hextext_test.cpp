// Hex text both ways: the settings file's lenient reading and the strict one for settings
// that must be wholly hex.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hextext.h"

namespace korvane {
namespace {

using TBytes = std::vector<uint8_t>;

TEST(HexText, WritesTwoDigitsPerByteInTheCaseAsked) {
  const TBytes bytes = {0x00, 0x0f, 0xa0, 0xff, 0x7e};
  EXPECT_EQ(HexText(bytes, THexLetters::Upper), "000FA0FF7E");
  EXPECT_EQ(HexText(bytes, THexLetters::Lower), "000fa0ff7e");
  EXPECT_EQ(HexText({}, THexLetters::Upper), "");
}

TEST(HexText, ReadsBack) {
  TBytes all(256);
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<uint8_t>(i);
  }
  for (const THexLetters letters : {THexLetters::Upper, THexLetters::Lower}) {
    EXPECT_EQ(LeadingHexBytes(HexText(all, letters)), all);
    EXPECT_EQ(HexBytes(HexText(all, letters)), all);
  }
}

TEST(HexText, LeadingBytesStopAtTheFirstPairThatIsNotHex) {
  const struct {
    const char* Text;
    TBytes Bytes;
  } cases[] = {
      {"", {}},           {"aB01", {0xab, 0x01}}, {"AB0", {0xab}},  // an odd last digit is dropped
      {"AB0G12", {0xab}},                                           // a damaged pair ends the bytes
      {"AB 12", {0xab}},                                            // so does a blank
      {"0xAB", {}},  // no prefix in the settings file
      {"-1", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingHexBytes(c.Text), c.Bytes) << c.Text;
  }
}

TEST(HexText, WholeTextMustBeHexPairs) {
  const struct {
    const char* Text;
    std::optional<TBytes> Bytes;
  } cases[] = {
      {"80007ed9", TBytes{0x80, 0x00, 0x7e, 0xd9}},
      {"0x80007ED9", TBytes{0x80, 0x00, 0x7e, 0xd9}},
      {"0X0a", TBytes{0x0a}},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"8000f", std::nullopt},   // odd count
      {"80 00", std::nullopt},   // blank
      {"8000zz", std::nullopt},  // not hex at the end
      {"+1", std::nullopt},
      {"0x0x12", std::nullopt},  // one prefix only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexBytes(c.Text), c.Bytes) << c.Text;
  }
}

}  // namespace
}  // namespace korvane
