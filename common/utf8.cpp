/*
 * Checks one UTF-8 sequence at a time by the range of its lead byte. The allowed range of the
 * second byte is narrowed for the leads whose sequences could be overlong, surrogates or above
 * U+10FFFF.
 */
#include "utf8.h"

namespace korvane {

size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  // `i` must be below text.size(); the lead byte is read without a check.
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads C0 and C1 fall to the else branch, because they could only start overlong two-byte
  // forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 the next byte must be A0..BF (no overlong forms); after ED it must be 80..9F (no
    // surrogates). E.g. ED A0 80 returns 0.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0 the next byte must be at least 90 (no overlong forms); after F4 at most 8F (nothing
    // above U+10FFFF).
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The length check comes before any continuation byte is read, so a sequence cut off at the end
  // of the text gives 0 instead of reading past it.
  if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
    return 0;
  }
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace korvane
