/*
 * Builds classic pcap capture bytes. PcapFileHeader writes the 24-byte file header once, then
 * AppendPcapDatagram appends one record per datagram. Each record has a record header followed by
 * a synthesized IPv4 header and UDP header around the payload. The pcap fields are little-endian,
 * and the IP and UDP fields are big-endian as on the wire, which is why there are two sets of
 * writers.
 */
#include "pcapformat.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kPcapMagicMicroseconds = 0xa1b2c3d4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kTimeToLive = 64;

// Little-endian writers for the pcap file and record headers.
void Little16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void Little32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// Network-order writers for the IPv4 and UDP fields.
void Big16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

void Big32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// RFC 791's header checksum over the 20 bytes at `header`.
uint16_t HeaderChecksum(const char* header) {
  // The sum of the ten 16-bit words, with the checksum field still zero, is at most 10 × 0xFFFF.
  // The loop folds the carries back into the low 16 bits before the result is complemented.
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) {
    sum += static_cast<uint32_t>(static_cast<uint8_t>(header[i]) << 8 |
                                 static_cast<uint8_t>(header[i + 1]));
  }
  while (sum > 0xFFFF) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

}  // namespace

std::string PcapFileHeader() {
  std::string header;
  // Magic 4 bytes, version 2 + 2, zone 4, accuracy 4, snap length 4 and link type 4 make 24 bytes.
  header.reserve(kPcapFileHeaderBytes);
  Little32(header, kPcapMagicMicroseconds);
  Little16(header, 2);  // version 2.4
  Little16(header, 4);
  Little32(header, 0);  // times are UTC
  Little32(header, 0);  // accuracy
  Little32(header, kSnapLength);
  Little32(header, kPcapLinkTypeRaw);
  return header;
}

void AppendPcapDatagram(std::string& out, int64_t seconds, uint32_t microseconds,
                        const TUdpEndpoint& source, const TUdpEndpoint& destination,
                        std::string_view payload) {
  // With the payload capped at 65507, the IPv4 total length of 28 + 65507 = 65535 still fits its
  // 16-bit field.
  payload = payload.substr(0, std::min(payload.size(), kMaxUdpPayload));
  // Example: a 100-byte payload gives 128 packet bytes and a UDP length of 108, and the record
  // adds 16 + 128 = 144 bytes, matching PcapDatagramBytes(100).
  const auto packetBytes = static_cast<uint32_t>(kPcapDatagramHeaderBytes + payload.size());
  // The pcap time field holds 32 bits, so the seconds are truncated to that width.
  Little32(out, static_cast<uint32_t>(seconds));
  Little32(out, microseconds);
  Little32(out, packetBytes);  // captured
  Little32(out, packetBytes);  // on the wire

  // The header's start is remembered so that the checksum can be computed over exactly these 20
  // bytes and patched at offsets 10 and 11. This must happen after the addresses are written.
  const size_t ip = out.size();
  out.push_back(0x45);  // IPv4, 20-byte header
  out.push_back(0);
  Big16(out, static_cast<uint16_t>(packetBytes));
  Big16(out, 0);       // identification
  Big16(out, 0x4000);  // don't fragment
  out.push_back(static_cast<char>(kTimeToLive));
  out.push_back(static_cast<char>(kProtocolUdp));
  Big16(out, 0);  // checksum, filled below
  Big32(out, source.Address);
  Big32(out, destination.Address);
  const uint16_t checksum = HeaderChecksum(out.data() + ip);
  out[ip + 10] = static_cast<char>(checksum >> 8);
  out[ip + 11] = static_cast<char>(checksum & 0xFF);

  Big16(out, source.Port);
  Big16(out, destination.Port);
  Big16(out, static_cast<uint16_t>(8 + payload.size()));
  Big16(out, 0);  // no UDP checksum (allowed over IPv4)
  out.append(payload);
}

}  // namespace korvane
