/*
 * Walks a pcap or pcapng byte buffer one packet at a time and pulls out IPv4 UDP datagrams. The
 * constructor reads the file header and sets error_ or the start offset. Next asks NextPacket for
 * each packet's link-layer bytes and time, then Datagram for the IPv4 UDP datagram inside them.
 * Packets that are refused are tallied in skipped_ and the loop goes on. counted_ tells Datagram
 * that the packet reader has already refused and counted a packet. Damage ends the walk, leaving a
 * message and the datagrams already given.
 */
#include "pcapreader.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kPcapMicro = 0xa1b2c3d4;
constexpr uint32_t kPcapNano = 0xa1b23c4d;
constexpr uint32_t kPcapngSection = 0x0A0D0D0A;
constexpr uint32_t kPcapngByteOrder = 0x1A2B3C4D;
constexpr uint32_t kPcapngInterface = 1;
constexpr uint32_t kPcapngOldPacket = 2;
constexpr uint32_t kPcapngSimplePacket = 3;
constexpr uint32_t kPcapngEnhancedPacket = 6;
constexpr uint16_t kOptionTimeResolution = 9;

// Link types (tcpdump.org/linktypes.html).
constexpr uint32_t kLinkNull = 0;
constexpr uint32_t kLinkEthernet = 1;
constexpr uint32_t kLinkRawOpenBsd = 12;
constexpr uint32_t kLinkRawBsd = 14;
constexpr uint32_t kLinkLoop = 108;
constexpr uint32_t kLinkLinuxCooked = 113;
constexpr uint32_t kLinkIpv4 = 228;
constexpr uint32_t kLinkIpv6 = 229;
constexpr uint32_t kLinkLinuxCooked2 = 276;

constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;
constexpr uint8_t kProtocolUdp = 17;

constexpr char kNotIp[] = "not an IP packet";
constexpr char kIpv6[] = "IPv6 (traps arrive over IPv4)";

// Reverses the four bytes, for files written in the other byte order.
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint16_t Big16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                               static_cast<uint8_t>(bytes[at + 1]));
}

uint32_t Big32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(Big16(bytes, at)) << 16 | Big16(bytes, at + 2);
}

// Reads four bytes as little-endian. Callers check the bounds first.
uint32_t Little32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The IP packet inside a link-layer frame; empty with `reason` set when there is none.
std::string_view IpPacket(std::string_view frame, uint32_t linkType, std::string& reason) {
  size_t offset = 0;
  uint16_t etherType = 0;
  switch (linkType) {
    case kLinkEthernet:
      // Ethernet: the type follows the two 6-byte MAC addresses. Each VLAN or QinQ tag adds 4
      // bytes. With one tag, 0x8100 is read at 12 and the real type at 16, so the IP packet starts
      // at 18.
      offset = 12;
      while (frame.size() >= offset + 2) {
        etherType = Big16(frame, offset);
        offset += 2;
        if (etherType != kEtherVlan && etherType != kEtherQinQ) {
          break;
        }
        offset += 2;  // the tag's control field
      }
      break;
    case kLinkNull:
    case kLinkLoop:
      // The address family, in the byte order of the machine that captured (NULL) or in
      // network order (LOOP); AF_INET is 2 everywhere.
      if (frame.size() < 4) {
        reason = kNotIp;
        return {};
      }
      // Either byte order is accepted for family 2. Any other family is reported as IPv6.
      etherType = Little32(frame, 0) == 2 || Big32(frame, 0) == 2 ? kEtherIpv4 : kEtherIpv6;
      offset = 4;
      break;
    case kLinkLinuxCooked:
      // Linux cooked: a 16-byte header with the protocol at byte 14. The version 2 header is 20
      // bytes with the protocol first.
      offset = 16;
      etherType = frame.size() >= offset ? Big16(frame, 14) : 0;
      break;
    case kLinkLinuxCooked2:
      offset = 20;
      etherType = frame.size() >= offset ? Big16(frame, 0) : 0;
      break;
    case kPcapLinkTypeRaw:
    case kLinkRawOpenBsd:
    case kLinkRawBsd:
    case kLinkIpv4:
    case kLinkIpv6:
      // Raw IP links carry the packet as it is. Datagram tells IPv4 from IPv6 by the version
      // nibble.
      return frame;
    default:
      reason = "link type " + std::to_string(linkType) + " (not read)";
      return {};
  }
  // Also catches frames that ended inside the tags or the cooked header.
  if (frame.size() < offset) {
    reason = kNotIp;
    return {};
  }
  if (etherType == kEtherIpv6) {
    reason = kIpv6;
    return {};
  }
  if (etherType != kEtherIpv4) {
    reason = kNotIp;
    return {};
  }
  return frame.substr(offset);
}

// `units` (of a second) as nanoseconds, for `units` below the second.
uint32_t Nanoseconds(uint64_t units, uint64_t perSecond) {
  constexpr uint64_t kBillion = 1000000000;
  if (kBillion % perSecond == 0) {
    // Example: at 10^6 units per second, 250 units is 250 × 1000 = 250000 ns. At 10^12 units per
    // second the units are divided by 1000 instead.
    return static_cast<uint32_t>(units * (kBillion / perSecond));
  }
  if (perSecond % kBillion == 0) {
    return static_cast<uint32_t>(units / (perSecond / kBillion));
  }
  // A binary resolution: a nanosecond either way does not matter.
  return static_cast<uint32_t>(static_cast<double>(units) * 1e9 / static_cast<double>(perSecond));
}

bool ReadableLinkType(uint32_t linkType) {
  std::string reason;
  // The probe uses an empty frame. Only the default branch writes a reason that begins with "link
  // type", so any other outcome means the type is known.
  IpPacket(std::string_view(), linkType, reason);
  return reason.rfind("link type", 0) != 0;
}

}  // namespace

TPcapReader::TPcapReader(std::string_view bytes) : bytes_(bytes) {
  // For pcapng at_ stays 0, so the section header is read again as the first block.
  ReadFileHeader();
}

uint32_t TPcapReader::U32(size_t at) const {
  const uint32_t value = Little32(bytes_, at);
  return swapped_ ? Swap32(value) : value;
}

uint16_t TPcapReader::U16(size_t at) const {
  const auto value = static_cast<uint16_t>(static_cast<uint8_t>(bytes_[at]) |
                                           static_cast<uint8_t>(bytes_[at + 1]) << 8);
  // Reads two bytes as little-endian, then swaps them when the file's byte order differs.
  return swapped_ ? static_cast<uint16_t>(value >> 8 | value << 8) : value;
}

void TPcapReader::Skip(const std::string& reason) {
  ++skipped_[reason];
  // Set so that Datagram does not count the same packet a second time.
  counted_ = true;
}

void TPcapReader::ReadFileHeader() {
  if (bytes_.empty()) {
    error_ = "the file is empty";
    return;
  }
  if (bytes_.size() < 4) {
    error_ = "not a capture file (neither pcap nor pcapng)";
    return;
  }
  const uint32_t magic = Little32(bytes_, 0);
  if (magic == kPcapngSection) {
    pcapng_ = true;
    if (bytes_.size() < 12) {
      error_ = "the file ends inside its header";
      return;
    }
    // The mark is only checked here. ReadSectionHeader sets swapped_ from it when the first block
    // is read.
    const uint32_t order = Little32(bytes_, 8);
    if (order != kPcapngByteOrder && order != Swap32(kPcapngByteOrder)) {
      error_ = "not a capture file (a pcapng header without its byte-order mark)";
    }
    return;  // the section header is read as the first block
  }
  // The magic was read little-endian, so if it equals a swapped magic the file is big-endian. The
  // nanosecond magic switches the fraction from micro- to nanoseconds.
  swapped_ = magic == Swap32(kPcapMicro) || magic == Swap32(kPcapNano);
  nanoseconds_ = magic == kPcapNano || magic == Swap32(kPcapNano);
  if (!swapped_ && magic != kPcapMicro && magic != kPcapNano) {
    error_ = "not a capture file (neither pcap nor pcapng)";
    return;
  }
  if (bytes_.size() < kPcapFileHeaderBytes) {
    error_ = "the file ends inside its header";
    return;
  }
  linkType_ = U32(20) & 0x0FFFFFFF;  // the upper bits may carry FCS flags
  if (!ReadableLinkType(linkType_)) {
    error_ = "link type " + std::to_string(linkType_) +
             " is not read (captures of Ethernet, loopback, Linux \"any\" or raw IP "
             "interfaces are)";
    return;
  }
  at_ = kPcapFileHeaderBytes;
}

void TPcapReader::Damaged(const std::string& what) {
  damage_ = what;
  ended_ = true;
}

bool TPcapReader::Next(TDatagram& datagram) {
  std::string_view packet;
  uint32_t linkType = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  // Skipped packets loop on to the next one. Each attempt starts from a fresh TDatagram numbered
  // with packets_, which NextPacket has already advanced.
  while (error_.empty() && !ended_ && NextPacket(packet, linkType, seconds, nanoseconds)) {
    datagram = TDatagram();
    datagram.Number = packets_;
    datagram.Seconds = seconds;
    datagram.Nanoseconds = nanoseconds;
    if (Datagram(packet, linkType, datagram)) {
      return true;
    }
  }
  return false;
}

bool TPcapReader::NextPacket(std::string_view& packet, uint32_t& linkType, int64_t& seconds,
                             uint32_t& nanoseconds) {
  // Cleared for every packet, so only a skip made while reading this packet is seen.
  counted_ = false;
  return pcapng_ ? NextPcapngPacket(packet, linkType, seconds, nanoseconds)
                 : NextPcapPacket(packet, linkType, seconds, nanoseconds);
}

bool TPcapReader::NextPcapPacket(std::string_view& packet, uint32_t& linkType, int64_t& seconds,
                                 uint32_t& nanoseconds) {
  if (at_ == bytes_.size()) {
    ended_ = true;
    return false;
  }
  const uint64_t number = packets_ + 1;
  // The size is compared as remaining bytes, bytes_.size() - at_, so a huge captured length from
  // the file cannot overflow the offset arithmetic.
  if (bytes_.size() - at_ < kPcapRecordHeaderBytes) {
    Damaged("the file ends inside the header of packet " + std::to_string(number));
    return false;
  }
  const uint32_t captured = U32(at_ + 8);
  const uint32_t original = U32(at_ + 12);
  if (bytes_.size() - at_ - kPcapRecordHeaderBytes < captured) {
    Damaged("the file ends inside packet " + std::to_string(number));
    return false;
  }
  seconds = U32(at_);
  const uint32_t fraction = U32(at_ + 4);
  // Microseconds are scaled to nanoseconds. A fraction of a whole second or more means the record
  // is damaged.
  nanoseconds = nanoseconds_ ? fraction : fraction * 1000;
  if (nanoseconds >= 1000000000) {
    Damaged("packet " + std::to_string(number) + " has no valid time (damaged file)");
    return false;
  }
  packet = bytes_.substr(at_ + kPcapRecordHeaderBytes, captured);
  linkType = linkType_;
  // The offset and count advance before the snapshot check, so a cut packet is still counted and
  // stepped over.
  at_ += kPcapRecordHeaderBytes + captured;
  packets_ = number;
  if (original > captured) {
    // Cut by the snapshot length: what is left of the datagram is no trap.
    Skip("cut short by the capture's snapshot length");
    packet = {};
  }
  return true;
}

bool TPcapReader::ReadSectionHeader() {
  const uint32_t order = Little32(bytes_, at_ + 8);
  if (order != kPcapngByteOrder && order != Swap32(kPcapngByteOrder)) {
    Damaged("a pcapng section at byte " + std::to_string(at_) + " has no byte-order mark");
    return false;
  }
  // Interface ids number from 0 within each section, so a new section starts a fresh list.
  swapped_ = order != kPcapngByteOrder;
  interfaces_.clear();
  nextInterface_ = 0;
  return true;
}

void TPcapReader::ReadInterface(std::string_view body) {
  TInterface interface;
  // Offsets are turned back into absolute positions because U16 reads from bytes_. The options
  // begin at 8, after the link type, 2 reserved bytes and the snap length.
  interface.LinkType = body.size() >= 2 ? U16(static_cast<size_t>(body.data() - bytes_.data())) : 0;
  // Options: code, length, value padded to four bytes; code 0 ends them.
  size_t at = 8;
  while (body.size() >= at + 4) {
    const size_t base = static_cast<size_t>(body.data() - bytes_.data()) + at;
    const uint16_t code = U16(base);
    const uint16_t length = U16(base + 2);
    if (code == 0 || body.size() < at + 4 + length) {
      break;
    }
    if (code == kOptionTimeResolution && length >= 1) {
      const auto resolution = static_cast<uint8_t>(body[at + 4]);
      const unsigned exponent = resolution & 0x7F;
      // The high bit selects a power of 2, otherwise a power of 10. 10^19 and 2^63 are the largest
      // that fit in 64 bits. For example, 9 gives 10^9 units and 0x8A gives 1024. Any other value
      // keeps the 10^6 default.
      if (exponent < 64 && ((resolution & 0x80) != 0 || exponent <= 19)) {
        uint64_t units = 1;
        for (unsigned i = 0; i < exponent; ++i) {
          units *= (resolution & 0x80) != 0 ? 2 : 10;
        }
        interface.UnitsPerSecond = units;
      }
    }
    // A value is padded to four bytes: a length of 1 advances 4 + 4.
    at += 4 + ((length + 3u) & ~3u);
  }
  // Interfaces are numbered in the order their blocks appear, and that number is how packet blocks
  // refer to them.
  interfaces_[nextInterface_++] = interface;
}

bool TPcapReader::NextPcapngPacket(std::string_view& packet, uint32_t& linkType, int64_t& seconds,
                                   uint32_t& nanoseconds) {
  for (;;) {
    if (at_ == bytes_.size()) {
      ended_ = true;
      return false;
    }
    // Every block has at least its type, its length and the trailing copy of the length, 12 bytes
    // in all.
    if (bytes_.size() - at_ < 12) {
      Damaged("the file ends inside a block after packet " + std::to_string(packets_));
      return false;
    }
    // The section header's type reads the same in both byte orders; its byte-order mark
    // says how to read the rest of the section.
    const uint32_t type = U32(at_);
    if (type == kPcapngSection && !ReadSectionHeader()) {
      return false;
    }
    const uint32_t length = U32(at_ + 4);
    if (length < 12 || length % 4 != 0) {
      Damaged("a damaged block at byte " + std::to_string(at_) + ", after packet " +
              std::to_string(packets_));
      return false;
    }
    if (bytes_.size() - at_ < length) {
      const bool isPacket =
          type == kPcapngEnhancedPacket || type == kPcapngSimplePacket || type == kPcapngOldPacket;
      Damaged(isPacket ? "the file ends inside packet " + std::to_string(packets_ + 1)
                       : "the file ends inside a block after packet " + std::to_string(packets_));
      return false;
    }
    // The body excludes the 8-byte head and the 4-byte trailing length. at_ moves past the block
    // before the body is parsed, so ignored and skipped blocks are stepped over too.
    const std::string_view body = bytes_.substr(at_ + 8, length - 12);
    const size_t bodyAt = at_ + 8;
    at_ += length;
    if (type == kPcapngInterface) {
      ReadInterface(body);
      continue;
    }
    uint32_t interfaceId = 0;
    uint64_t stamp = 0;
    uint32_t captured = 0;
    uint32_t original = 0;
    size_t dataAt = 0;
    // Enhanced packet block: interface id, high and low timestamp words, captured length and
    // original length, 20 bytes in all.
    if (type == kPcapngEnhancedPacket && body.size() >= 20) {
      interfaceId = U32(bodyAt);
      stamp = static_cast<uint64_t>(U32(bodyAt + 4)) << 32 | U32(bodyAt + 8);
      captured = U32(bodyAt + 12);
      original = U32(bodyAt + 16);
      dataAt = 20;
    } else if (type == kPcapngOldPacket && body.size() >= 20) {
      interfaceId = U16(bodyAt);
      stamp = static_cast<uint64_t>(U32(bodyAt + 4)) << 32 | U32(bodyAt + 8);
      captured = U32(bodyAt + 12);
      original = U32(bodyAt + 16);
      dataAt = 20;
    } else if (type == kPcapngSimplePacket && body.size() >= 4) {
      original = U32(bodyAt);
      captured = std::min<uint32_t>(original, static_cast<uint32_t>(body.size() - 4));
      dataAt = 4;
    } else {
      continue;  // statistics, name resolution and other blocks
    }
    // The packet is counted before the length check so that the damage message gives its number.
    packets_ += 1;
    if (body.size() - dataAt < captured) {
      Damaged("packet " + std::to_string(packets_) + " is longer than its block (damaged file)");
      return false;
    }
    const auto interface = interfaces_.find(interfaceId);
    if (interface == interfaces_.end()) {
      Skip("no interface description");
      packet = {};
      linkType = 0;
      return true;
    }
    const uint64_t units = interface->second.UnitsPerSecond;
    // Example: 5000250 units at 10^6 per second give 5 seconds and 250 units, which is 250000 ns.
    seconds = static_cast<int64_t>(stamp / units);
    nanoseconds = Nanoseconds(stamp % units, units);
    linkType = interface->second.LinkType;
    packet = body.substr(dataAt, captured);
    if (original > captured) {
      Skip("cut short by the capture's snapshot length");
      packet = {};
    }
    return true;
  }
}

bool TPcapReader::Datagram(std::string_view packet, uint32_t linkType, TDatagram& datagram) {
  // Cut packets and packets with no interface arrive here with an empty view and are already
  // counted.
  if (counted_) {
    return false;  // skipped, and counted, as it was read
  }
  std::string reason;
  const std::string_view ip = IpPacket(packet, linkType, reason);
  if (ip.empty()) {
    Skip(reason.empty() ? kNotIp : reason);
    return false;
  }
  const auto version = static_cast<uint8_t>(ip[0]) >> 4;
  if (version != 4) {
    Skip(version == 6 ? kIpv6 : kNotIp);
    return false;
  }
  // The header length is the low nibble in 4-byte words, so 5 gives 20. A length under 20 cannot
  // hold the fixed fields.
  const size_t headerBytes = (static_cast<uint8_t>(ip[0]) & 0x0F) * 4u;
  if (headerBytes < 20 || ip.size() < headerBytes) {
    Skip("a damaged IPv4 header");
    return false;
  }
  // The IPv4 total length bounds the packet, so link-layer padding after it is not taken as UDP
  // data.
  const size_t total = Big16(ip, 2);
  if (total < headerBytes || total > ip.size()) {
    Skip(total > ip.size() ? "cut short by the capture's snapshot length"
                           : "a damaged IPv4 header");
    return false;
  }
  // The mask drops the don't-fragment bit and keeps more-fragments and the fragment offset, so
  // only an unfragmented packet passes.
  if ((Big16(ip, 6) & 0x3FFF) != 0) {
    Skip("an IP fragment (fragments are not reassembled)");
    return false;
  }
  if (static_cast<uint8_t>(ip[9]) != kProtocolUdp) {
    Skip("not UDP");
    return false;
  }
  const std::string_view udp = ip.substr(headerBytes, total - headerBytes);
  // The UDP length must cover its own 8-byte header and lie inside the IP payload.
  if (udp.size() < 8 || Big16(udp, 4) < 8 || Big16(udp, 4) > udp.size()) {
    Skip("a damaged UDP header");
    return false;
  }
  datagram.Source = {Big32(ip, 12), Big16(udp, 0)};
  datagram.Destination = {Big32(ip, 16), Big16(udp, 2)};
  // The payload is a view into the caller's buffer, sized by the UDP length.
  datagram.Payload = udp.substr(8, Big16(udp, 4) - 8u);
  return true;
}

}  // namespace korvane
