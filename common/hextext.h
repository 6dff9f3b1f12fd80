// Bytes as text of hex digit pairs, two digits a byte, high nibble first, as the settings
// file stores binary values and SNMP tools print engine IDs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class THexLetters { Upper, Lower };

// The digits of `bytes`, without a prefix: {0xAB, 0x01} gives "AB01" or "ab01".
std::string HexText(std::span<const uint8_t> bytes, THexLetters letters);

// The bytes of the leading pairs of hex digits, either case, up to the first pair that is not
// one; an odd last digit is dropped. Never fails: damaged text gives what precedes the damage.
std::vector<uint8_t> LeadingHexBytes(std::string_view text);

// The bytes of a text that is wholly hex digit pairs, either case, with an optional "0x" or
// "0X" in front; nothing for an empty text, an odd count or any other character.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view text);

}  // namespace korvane
