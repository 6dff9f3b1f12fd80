/*
 * Tests TPersist's item encoding and its XML helpers. Binary items are read and written through
 * the static ReadStrItem, WriteStrItem, ReadIntItem and ReadDoubleItem and the instance method
 * ReadHeaderItem. Each of these returns the number of bytes used, or -1. ItemBytes builds encoded
 * items for the tests. The XML tests load snippets into a pugixml document held by a fixture and
 * check XmlReadInt, XmlReadDouble, XmlWriteDouble and StoreXml.
 */
#include <clocale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "itembytes.h"
#include "persist.h"

namespace korvane {
namespace {

using testing::ItemBytes;

// Wraps ReadStrItem so each case can pass a vector; the result is the item's total byte count or
// -1.
int ReadStr(const std::vector<uint8_t>& bytes, std::string& text) {
  return TPersist::ReadStrItem(bytes.data(), static_cast<int>(bytes.size()), text);
}

TEST(StringItem, ReadingChecksTagLengthAndTerminator) {
  // As the cases show, a string item is tag 2, a two-byte length, then that many payload bytes
  // ending in zero. The result is 3 plus that length, so {2,3,0,'a','b',0} gives 6.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;
    const char* text;
  } cases[] = {
      {"plain", {2, 3, 0, 'a', 'b', 0}, 6, "ab"},
      {"declared length 0 is an empty text", {2, 0, 0}, 3, ""},
      {"zero inside the payload shortens the text", {2, 4, 0, 'a', 0, 'b', 0}, 7, "a"},
      {"last payload byte not zero", {2, 2, 0, 'a', 'b'}, -1, ""},
      {"payload longer than the data", {2, 5, 0, 'a', 0}, -1, ""},
      {"fewer than 3 bytes", {2, 0}, -1, ""},
      {"integer tag", {5, 1, 0, 0}, -1, ""},
  };
  for (const auto& c : cases) {
    std::string text = "unchanged";
    EXPECT_EQ(ReadStr(c.bytes, text), c.expected) << c.name;
    // The text is checked only for successful reads.
    if (c.expected > 0) {
      EXPECT_EQ(text, c.text) << c.name;
    }
  }
}

// WriteStrItem also writes a terminator, so "abc" takes the tag, two length bytes and 4 payload
// bytes, 7 in all; an empty text still takes 4, with declared length 1.
TEST(StringItem, TextOfNBytesNeedsNPlusFourBytes) {
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(TPersist::WriteStrItem(buffer.data(), 7, "abc"), 7);
  EXPECT_EQ(TPersist::WriteStrItem(buffer.data(), 6, "abc"), -1);
  EXPECT_EQ(TPersist::WriteStrItem(buffer.data(), 4, ""), 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4),
            (std::vector<uint8_t>{2, 1, 0, 0}));
}

// The declared length includes the terminator and must fit 16 bits: 65534 characters give length
// 65535 and 65538 bytes in all, while 65535 characters would need length 65536.
TEST(StringItem, TextsLongerThan65534BytesAreRefused) {
  std::vector<uint8_t> buffer(70000);
  const int capacity = static_cast<int>(buffer.size());
  EXPECT_EQ(TPersist::WriteStrItem(buffer.data(), capacity, std::string(65534, 'x')), 65538);
  EXPECT_EQ(TPersist::WriteStrItem(buffer.data(), capacity, std::string(65535, 'x')), -1);
}

// A header item takes 5 bytes, an integer 7 (tag, length, 4 bytes) and a double 11 (tag, length, 8
// bytes); one byte less must fail.
TEST(FixedItems, ExactSizeSucceedsAndOneByteLessFails) {
  const TPersist header(7);
  const auto h = ItemBytes().H(7).bytes;
  const auto i = ItemBytes().I(-5).bytes;
  const auto d = ItemBytes().D(0.25).bytes;
  int32_t number = 0;
  double real = 0;
  EXPECT_EQ(header.ReadHeaderItem(h.data(), 5), 5);
  EXPECT_EQ(header.ReadHeaderItem(h.data(), 4), -1);
  EXPECT_EQ(TPersist::ReadIntItem(i.data(), 7, number), 7);
  EXPECT_EQ(number, -5);
  EXPECT_EQ(TPersist::ReadIntItem(i.data(), 6, number), -1);
  EXPECT_EQ(TPersist::ReadDoubleItem(d.data(), 11, real), 11);
  EXPECT_EQ(real, 0.25);
  EXPECT_EQ(TPersist::ReadDoubleItem(d.data(), 10, real), -1);

  // Items whose declared length is wrong, and a header of another record type.
  EXPECT_EQ(TPersist::ReadIntItem(ItemBytes().S("abc").bytes.data(), 7, number), -1);
  EXPECT_EQ(header.ReadHeaderItem(ItemBytes().H(8).bytes.data(), 5), -1);
  const std::vector<uint8_t> longInt = {5, 5, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(TPersist::ReadIntItem(longInt.data(), 8, number), -1);
}

// Each Element call loads into document_ and so replaces the previous document; nodes from an
// earlier call are not used after the next one.
class XmlHelpers : public ::testing::Test {
 protected:
  pugi::xml_node Element(const char* xml) {
    document_.load_string(xml);
    return document_.first_child();
  }
  pugi::xml_document document_;
};

TEST_F(XmlHelpers, IntegersReadLikeAtoiAndAbsentChildrenTakeTheDefault) {
  struct Case {
    const char* xml;
    int32_t expected;
  } cases[] = {
      {"<r><v>42</v></r>", 42},
      {"<r><v>  -17</v></r>", -17},
      {"<r><v>+8</v></r>", 8},
      {"<r><v>12abc</v></r>", 12},
      {"<r><v>abc</v></r>", 0},
      {"<r><v></v></r>", 0},
      {"<r><v>99999999999</v></r>", 2147483647},
      {"<r><v>-99999999999</v></r>", -2147483647 - 1},
      {"<r><w>5</w></r>", 77},
  };
  // XmlReadInt returns 0 in every case. Values follow atoi for leading space, sign and trailing
  // junk, out-of-range numbers clamp to the int32 limits, and a missing child gives the default
  // 77.
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(TPersist::XmlReadInt(Element(c.xml), "v", 77, value), 0);
    EXPECT_EQ(value, c.expected) << c.xml;
  }
  int32_t value = 0;
  TPersist::XmlReadInt(pugi::xml_node(), "v", 77, value);
  EXPECT_EQ(value, 77) << "no element at all";
}

TEST_F(XmlHelpers, DoublesUseAPointWhateverTheLocale) {
  // A locale with a decimal comma must not change the file format.
  const bool haveCommaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  double value = 0;
  // Leading space is accepted, and the expected 35.5 means the point is read as a decimal point
  // even under a comma locale.
  TPersist::XmlReadDouble(Element("<r><v> 35.500000</v></r>"), "v", 1.0, value);
  EXPECT_EQ(value, 35.5);
  // Text that does not parse reads as 0, not as the default.
  TPersist::XmlReadDouble(Element("<r><v>x</v></r>"), "v", 1.0, value);
  EXPECT_EQ(value, 0.0);
  TPersist::XmlReadDouble(Element("<r/>"), "v", 10.5, value);
  EXPECT_EQ(value, 10.5);

  pugi::xml_node root = Element("<r/>");
  TPersist::XmlWriteDouble(root, "a", 35.0);
  TPersist::XmlWriteDouble(root, "b", -0.1234567);
  // Writes use six decimals, so -0.1234567 is rounded to -0.123457.
  EXPECT_STREQ(root.child_value("a"), "35.000000");
  EXPECT_STREQ(root.child_value("b"), "-0.123457");
  // Restores the C numeric locale only if it was changed.
  if (haveCommaLocale) {
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST_F(XmlHelpers, StoreXmlWithoutANameWritesIntoTheParent) {
  pugi::xml_node root = Element("<r/>");
  const TPersist record(1);
  // An empty name returns the parent node itself, while a name creates a child of that name under
  // it.
  EXPECT_EQ(record.StoreXml(root, ""), root);
  const pugi::xml_node child = record.StoreXml(root, "Child");
  EXPECT_EQ(child.parent(), root);
  EXPECT_STREQ(child.name(), "Child");
}

}  // namespace
}  // namespace korvane
