// TEA block cipher with Korvane's byte orders, and the base64 form of login tokens.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Cipher state of one operation. Key words are read little-endian from the 16 key bytes,
// block words big-endian from the 8 data bytes: peers rely on both orders. A plain value;
// each call site makes its own.
struct TTeaAuth {
  std::array<uint32_t, 4> Key{};  // k0..k3
  uint32_t Delta = 0x9E3779B9;
  uint32_t L = 0;  // working block, bytes 0-3
  uint32_t R = 0;  // working block, bytes 4-7

  void SetKey(std::span<const uint8_t, 16> key);
};

// 32 TEA cycles over L, R in place.
void EncryptBlock(TTeaAuth& tea);
void DecryptBlock(TTeaAuth& tea);

// Each whole 8-byte block of `in` on its own (no chaining), to the same position of `out`,
// which must be at least as long as `in` and may be the same memory.
void EncryptBlocks(TTeaAuth& tea, std::span<const uint8_t> in, std::span<uint8_t> out);
void DecryptBlocks(TTeaAuth& tea, std::span<const uint8_t> in, std::span<uint8_t> out);

// Standard base64 alphabet without padding; bits of an incomplete last group that would
// need one more character are dropped (tokens are always 9 bytes, 12 characters).
std::string Base64Encode(std::span<const uint8_t> bytes);

// Walks every character of `text`; one outside the alphabet (also "=") is skipped. Every
// completed byte is returned.
std::vector<uint8_t> Base64Decode(std::string_view text);

}  // namespace korvane
