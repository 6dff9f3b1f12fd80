/*
 * Builds BER encodings for the simulator: Tlv puts a tag and a definite length before content,
 * while Integer, Oid and OctetString build the content and wrap it with Tlv.
 */
#include "ber.h"

namespace korvane::sim::ber {

TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out{tag};
  size_t n = content.size();
  // Lengths below 0x80 take one byte; longer ones give 0x80 plus the count of big-endian length
  // bytes, then those bytes, e.g. 300 gives 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    TBytes length;
    for (; n > 0; n >>= 8) {
      length.insert(length.begin(), static_cast<uint8_t>(n & 0xFF));
    }
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    Append(out, length);
  }
  Append(out, content);
  return out;
}

TBytes Integer(int64_t value, uint8_t tag) {
  TBytes content;
  // All eight bytes of the two's-complement value, most significant first; leading 00 or FF bytes
  // are then dropped while the next byte still carries the sign, e.g. 128 keeps 00 80 and -1
  // shrinks to FF.
  for (int i = 7; i >= 0; --i) {
    content.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
  }
  while (content.size() > 1 && ((content[0] == 0x00 && (content[1] & 0x80) == 0) ||
                                (content[0] == 0xFF && (content[1] & 0x80) != 0))) {
    content.erase(content.begin());
  }
  return Tlv(tag, content);
}

TBytes Oid(const std::vector<uint32_t>& oid) {
  TBytes content;
  // Fewer than two arcs give empty content. The first two arcs share one value, 40 × first +
  // second, e.g. 1.3 gives 43. Each value is written base 128 with the high bit set on all but its
  // last byte, e.g. 300 gives 82 2C.
  if (oid.size() >= 2) {
    std::vector<uint32_t> arcs{oid[0] * 40 + oid[1]};
    arcs.insert(arcs.end(), oid.begin() + 2, oid.end());
    for (uint32_t arc : arcs) {
      TBytes base128{static_cast<uint8_t>(arc & 0x7F)};
      for (arc >>= 7; arc > 0; arc >>= 7) {
        base128.insert(base128.begin(), static_cast<uint8_t>(0x80 | (arc & 0x7F)));
      }
      Append(content, base128);
    }
  }
  return Tlv(kObjectId, content);
}

TBytes OctetString(const TBytes& bytes) {
  return Tlv(kOctetString, bytes);
}

TBytes OctetString(std::string_view text) {
  return Tlv(kOctetString, TBytes(text.begin(), text.end()));
}

}  // namespace korvane::sim::ber
