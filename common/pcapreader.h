// Reads the UDP datagrams out of a capture file: the service's own trap capture, or one that
// tcpdump, dumpcap or Wireshark wrote (pcap in either byte order with micro- or nanosecond
// times, or pcapng), on an Ethernet, loopback, "any" (Linux cooked) or raw IP interface.
// Packets that are no IPv4 UDP datagram are skipped and counted by reason; a file that ends
// inside a packet gives the packets before it and says where it ends. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pcapformat.h"

namespace korvane {

class TPcapReader {
 public:
  struct TDatagram {
    uint64_t Number = 0;  // of the packet in the file, from 1
    int64_t Seconds = 0;  // since 1970-01-01 UTC
    uint32_t Nanoseconds = 0;
    TUdpEndpoint Source;
    TUdpEndpoint Destination;
    std::string_view Payload;  // into the bytes given to the reader
  };

  // `bytes` must outlive the reader and every datagram it gives.
  explicit TPcapReader(std::string_view bytes);

  // Empty when the bytes are a capture this reader can read; else why not.
  const std::string& Error() const { return error_; }
  // The next UDP datagram, false at the end (or after an error).
  bool Next(TDatagram& datagram);

  // Packets read so far, datagrams or not.
  uint64_t Packets() const { return packets_; }
  // Packets that were no IPv4 UDP datagram, by reason ("not IPv4", "an IP fragment", ...).
  const std::map<std::string, uint64_t>& Skipped() const { return skipped_; }
  // After the end: empty, or how the file was damaged ("the file ends inside packet 57").
  const std::string& Damage() const { return damage_; }

 private:
  struct TInterface {
    uint32_t LinkType = 0;
    uint64_t UnitsPerSecond = 1000000;  // pcapng time resolution
  };

  void ReadFileHeader();
  // The next packet's link-layer bytes and time; false at the end.
  bool NextPacket(std::string_view& packet, uint32_t& linkType, int64_t& seconds,
                  uint32_t& nanoseconds);
  bool NextPcapPacket(std::string_view& packet, uint32_t& linkType, int64_t& seconds,
                      uint32_t& nanoseconds);
  bool NextPcapngPacket(std::string_view& packet, uint32_t& linkType, int64_t& seconds,
                        uint32_t& nanoseconds);
  // A pcapng section header at `at_`: byte order and a fresh interface list.
  bool ReadSectionHeader();
  void ReadInterface(std::string_view body);
  // The UDP datagram in `packet`; false with the reason counted when it is none.
  bool Datagram(std::string_view packet, uint32_t linkType, TDatagram& datagram);
  // Counts the packet being read as skipped for `reason`.
  void Skip(const std::string& reason);
  void Damaged(const std::string& what);

  uint32_t U32(size_t at) const;
  uint16_t U16(size_t at) const;

  std::string_view bytes_;
  size_t at_ = 0;
  bool pcapng_ = false;
  bool swapped_ = false;  // the file's byte order differs from little-endian
  bool nanoseconds_ = false;
  uint32_t linkType_ = 0;                      // pcap
  std::map<uint32_t, TInterface> interfaces_;  // pcapng, of the current section
  uint32_t nextInterface_ = 0;
  uint64_t packets_ = 0;
  bool counted_ = false;  // the packet being read is skipped and counted already
  std::map<std::string, uint64_t> skipped_;
  std::string error_;
  std::string damage_;
  bool ended_ = false;
};

}  // namespace korvane
