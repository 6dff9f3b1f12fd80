// BER building blocks of SNMP messages (X.690 definite-length encoding), written from the RFCs
// so that the simulator does not share the library's decoder. Each returns a whole TLV.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::sim::ber {

using TBytes = std::vector<uint8_t>;

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kObjectId = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kIpAddress = 0x40;
constexpr uint8_t kTimeTicks = 0x43;

TBytes Tlv(uint8_t tag, const TBytes& content);
// Two's complement in the shortest form.
TBytes Integer(int64_t value, uint8_t tag = kInteger);
TBytes Oid(const std::vector<uint32_t>& oid);
TBytes OctetString(const TBytes& bytes);
TBytes OctetString(std::string_view text);

inline void Append(TBytes& out, const TBytes& part) {
  out.insert(out.end(), part.begin(), part.end());
}

}  // namespace korvane::sim::ber
