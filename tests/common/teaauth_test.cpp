/*
 * Checks the TEA block cipher against a word-level reference round function, and shows that key
 * bytes become little-endian words while data bytes become big-endian words. It also shows that
 * equal blocks encipher alike, so a buffer may be ciphered in place, and that the Base64 helpers
 * encode without padding and skip foreign characters when decoding. Each test builds its own
 * TTeaAuth, sets a key only when it needs one, and ends with a round trip back to the plain bytes.
 */
#include "teaauth.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using Block = std::array<uint8_t, 8>;

// Wheeler and Needham's reference encipher, on words given directly.
void ReferenceEncrypt(uint32_t v[2], const uint32_t k[4]) {
  uint32_t y = v[0], z = v[1], sum = 0;
  // Thirty-two cycles, each adding the constant to sum before two half-steps; the z step already
  // sees the y updated just above, so swapping the two lines would give a different cipher.
  for (int n = 0; n < 32; ++n) {
    sum += 0x9E3779B9;
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
  v[0] = y;
  v[1] = z;
}

TEST(Tea, ZeroKeyAndBlockGiveThePublishedCiphertext) {
  TTeaAuth tea;
  // EncryptBlock and DecryptBlock work in place on the L and R words of the object, so the same
  // fields are read back after each call.
  EncryptBlock(tea);
  EXPECT_EQ(tea.L, 0x41EA3A0Au);
  EXPECT_EQ(tea.R, 0x94BAA940u);
  DecryptBlock(tea);
  EXPECT_EQ(tea.L, 0u);
  EXPECT_EQ(tea.R, 0u);
}

TEST(Tea, KeyWordsAreLittleEndianAndDataWordsBigEndian) {
  const std::array<uint8_t, 16> key{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  const Block plain{0, 1, 2, 3, 4, 5, 6, 7};

  TTeaAuth tea;
  tea.SetKey(key);
  Block cipher{};
  EncryptBlocks(tea, plain, cipher);

  // Bytes 00 01 02 03 read little-endian give 0x03020100, so these are the words SetKey has to
  // build from the key array, while the data bytes 00 01 02 03 are read big-endian as 0x00010203.
  const uint32_t littleEndianKey[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  uint32_t words[2] = {0x00010203, 0x04050607};
  ReferenceEncrypt(words, littleEndianKey);
  // The expected block writes each ciphered word back high byte first, the same big-endian order
  // used to read the plain bytes.
  EXPECT_EQ(cipher,
            (Block{static_cast<uint8_t>(words[0] >> 24), static_cast<uint8_t>(words[0] >> 16),
                   static_cast<uint8_t>(words[0] >> 8), static_cast<uint8_t>(words[0]),
                   static_cast<uint8_t>(words[1] >> 24), static_cast<uint8_t>(words[1] >> 16),
                   static_cast<uint8_t>(words[1] >> 8), static_cast<uint8_t>(words[1])}));

  // The same bytes as big-endian key words give another block: a peer would reject it.
  const uint32_t bigEndianKey[4] = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
  uint32_t wrongOrder[2] = {0x00010203, 0x04050607};
  ReferenceEncrypt(wrongOrder, bigEndianKey);
  EXPECT_NE(wrongOrder[0], words[0]);

  Block back{};
  DecryptBlocks(tea, cipher, back);
  EXPECT_EQ(back, plain);
}

TEST(Tea, BlocksAreIndependentAndMayBeCipheredInPlace) {
  TTeaAuth tea;
  tea.SetKey(std::array<uint8_t, 16>{'q', 'o', 'p', 'e', 'l'});
  std::array<uint8_t, 24> data{};
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i % 8);  // three equal blocks
  }
  const auto plain = data;
  EncryptBlocks(tea, data, data);
  // Each 8-byte block is ciphered on its own, so three equal plain blocks give three equal cipher
  // blocks, even with input and output being the same buffer.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, data.begin() + 8));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, data.begin() + 16));
  EXPECT_NE(data, plain);
  DecryptBlocks(tea, data, data);
  EXPECT_EQ(data, plain);
}

TEST(Base64, EncodesWithoutPaddingAndDropsBitsOfAnIncompleteGroup) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {{'M', 'a', 'n'}, "TWFu"},
      {{0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 0xEF, 0xBE}, "AAAA////++++"},
      {{'M', 'a'}, "TW"},
      {{'M'}, "T"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.expected) << c.expected;
  }
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet) {
  struct Case {
    const char* text;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"TWFu", {'M', 'a', 'n'}},
      {"TW=Fu", {'M', 'a', 'n'}},
      {"*TWFu*", {'M', 'a', 'n'}},
      {"TWF", {'M', 'a'}},
      {"AAAA////++++", {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 0xEF, 0xBE}},
      {"AAAA////+++*", {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 0xEF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Decode(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace korvane
