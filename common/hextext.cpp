/*
 * Converts between bytes and hex text. HexText writes two digits per byte. LeadingHexBytes reads
 * digit pairs until the first bad one. HexBytes uses it and accepts only a text made wholly of
 * pairs after an optional 0x or 0X.
 */
#include "hextext.h"

namespace korvane {
namespace {

// Returns 0 to 15 for a hex digit of either case, and -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

std::string HexText(std::span<const uint8_t> bytes, THexLetters letters) {
  const char* const digits =
      letters == THexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    // The high nibble comes first: 0xAB gives 'A' then 'B'.
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::vector<uint8_t> LeadingHexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  // i + 1 < size stops before an unpaired last digit: "ABC" gives {0xAB}.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    // A pair with one bad digit ends the scan, so "AB0G12" gives only {0xAB}.
    if (high < 0 || low < 0) {
      break;
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  }
  // "0x" alone is empty once the prefix is removed and is refused here.
  if (text.empty() || text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes = LeadingHexBytes(text);
  // Fewer bytes than half the length means the scan stopped at a bad pair.
  if (bytes.size() * 2 != text.size()) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace korvane
