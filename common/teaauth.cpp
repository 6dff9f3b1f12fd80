/*
 * Implements TEA over a TTeaAuth state and a base64 without padding for tokens. SetKey fills the
 * key words. EncryptBlocks and DecryptBlocks pass through ForEachBlock, which loads each 8-byte
 * block big-endian into L and R, runs one 32-cycle pass on the state and stores L and R back in
 * the same order. Both base64 functions share one alphabet and a shifting bit accumulator.
 */
#include "teaauth.h"

#include <cassert>

namespace korvane {
namespace {

constexpr int kCycles = 32;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t LoadBigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void StoreBigEndian(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

template <void (*Cipher)(TTeaAuth&)>
void ForEachBlock(TTeaAuth& tea, std::span<const uint8_t> in, std::span<uint8_t> out) {
  assert(out.size() >= in.size());
  // Only whole blocks are processed: for 13 input bytes, bytes 0-7 are ciphered and out[8..12] is
  // not written.
  for (size_t at = 0; at + 8 <= in.size(); at += 8) {
    tea.L = LoadBigEndian(&in[at]);
    tea.R = LoadBigEndian(&in[at + 4]);
    // A block is fully loaded into L and R before out is written, so in and out may be the same
    // memory.
    Cipher(tea);
    StoreBigEndian(tea.L, &out[at]);
    StoreBigEndian(tea.R, &out[at + 4]);
  }
}

// The position in the 64-character alphabet is the 6-bit value; -1 marks a character to skip.
int Base64Value(char c) {
  const auto position = kAlphabet.find(c);
  return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

}  // namespace

void TTeaAuth::SetKey(std::span<const uint8_t, 16> key) {
  for (size_t i = 0; i < Key.size(); ++i) {
    const uint8_t* p = &key[4 * i];
    Key[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
}

void EncryptBlock(TTeaAuth& tea) {
  const auto& k = tea.Key;
  uint32_t sum = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    sum += tea.Delta;
    tea.L += ((tea.R << 4) + k[0]) ^ (tea.R + sum) ^ ((tea.R >> 5) + k[1]);
    tea.R += ((tea.L << 4) + k[2]) ^ (tea.L + sum) ^ ((tea.L >> 5) + k[3]);
  }
}

void DecryptBlock(TTeaAuth& tea) {
  const auto& k = tea.Key;
  // The product wraps modulo 2^32 and equals sum after the last encryption cycle. The loop then
  // undoes the cycles in reverse order, R before L.
  uint32_t sum = tea.Delta * kCycles;  // 0xC6EF3720 with the standard delta
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    tea.R -= ((tea.L << 4) + k[2]) ^ (tea.L + sum) ^ ((tea.L >> 5) + k[3]);
    tea.L -= ((tea.R << 4) + k[0]) ^ (tea.R + sum) ^ ((tea.R >> 5) + k[1]);
    sum -= tea.Delta;
  }
}

void EncryptBlocks(TTeaAuth& tea, std::span<const uint8_t> in, std::span<uint8_t> out) {
  ForEachBlock<EncryptBlock>(tea, in, out);
}

void DecryptBlocks(TTeaAuth& tea, std::span<const uint8_t> in, std::span<uint8_t> out) {
  ForEachBlock<DecryptBlock>(tea, in, out);
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text;
  uint32_t bits = 0;
  int bitCount = 0;
  for (const uint8_t byte : bytes) {
    // High bits that shift past the top of the 32-bit accumulator are never read again, because
    // each output character masks only the 6 bits below bitCount.
    bits = (bits << 8) | byte;
    bitCount += 8;
    while (bitCount >= 6) {
      bitCount -= 6;
      // With 9 bytes, 72 bits give exactly 12 characters. With 1 byte, one character is written
      // and 2 bits are dropped.
      text += kAlphabet[(bits >> bitCount) & 0x3F];
    }
  }
  return text;
}

std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text) {
    const int value = Base64Value(c);
    if (value < 0) {
      continue;
    }
    // Each character adds 6 bits, and a byte is emitted whenever 8 are waiting. 12 characters give
    // 72 bits, which makes 9 bytes with nothing left over.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> bitCount));
    }
  }
  return bytes;
}

}  // namespace korvane
