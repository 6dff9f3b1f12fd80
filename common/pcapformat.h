// Capture files in the classic pcap format, as tcpdump and Wireshark read them: the trap
// capture the service keeps is written with these. Each UDP datagram becomes one packet of
// link type RAW (the packet begins with its IPv4 header); the IPv4 and UDP headers are made
// up around the datagram from its source and destination, since the socket delivers only the
// payload. Little-endian, microsecond times. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// LINKTYPE_RAW: every packet starts with an IPv4 (or IPv6) header.
inline constexpr uint32_t kPcapLinkTypeRaw = 101;
inline constexpr size_t kPcapFileHeaderBytes = 24;
inline constexpr size_t kPcapRecordHeaderBytes = 16;
// IPv4 header without options and UDP header, made up around each datagram.
inline constexpr size_t kPcapDatagramHeaderBytes = 20 + 8;
// The largest UDP payload an IPv4 packet holds.
inline constexpr size_t kMaxUdpPayload = 65507;

// One end of a datagram: IPv4 address and port in host order.
struct TUdpEndpoint {
  uint32_t Address = 0;
  uint16_t Port = 0;
};

// The 24-byte header that starts a capture of RAW packets.
std::string PcapFileHeader();

// Appends the packet record of `payload`, sent from `source` to `destination` and received at
// `seconds`.`microseconds` since 1970-01-01 UTC. A payload beyond kMaxUdpPayload is cut there.
void AppendPcapDatagram(std::string& out, int64_t seconds, uint32_t microseconds,
                        const TUdpEndpoint& source, const TUdpEndpoint& destination,
                        std::string_view payload);

// The bytes AppendPcapDatagram adds for a payload of `size` bytes.
inline size_t PcapDatagramBytes(size_t size) {
  return kPcapRecordHeaderBytes + kPcapDatagramHeaderBytes +
         (size < kMaxUdpPayload ? size : kMaxUdpPayload);
}

}  // namespace korvane
