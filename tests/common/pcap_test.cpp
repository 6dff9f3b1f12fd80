/*
 * Tests the capture reader by building pcap and pcapng files in memory and reading them back
 * through TPcapReader. Helpers assemble each layer: IpPacket takes the IPv4 packet that
 * AppendPcapDatagram writes and strips its record header. Ethernet and the cooked and loopback
 * prefixes wrap that packet in a link-layer frame, and Pcap or Pcapng frames it in either file
 * format. ReadAll drains Next. The tests then check datagram numbers, times, addresses and
 * payloads, and the reader's Error, Damage, Packets and Skipped reports for non-UDP packets, cut
 * records, truncated files and files that are not captures.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcapformat.h"
#include "pcapreader.h"

namespace korvane {
namespace {

constexpr uint32_t kSender = 0x0A000307;    // 10.0.3.7
constexpr uint32_t kReceiver = 0x7F000001;  // 127.0.0.1

// The IPv4 packet (headers and payload) our writer makes around `payload`.
std::string IpPacket(const std::string& payload, uint16_t sourcePort = 40001) {
  std::string record;
  // Stripping kPcapRecordHeaderBytes leaves the IPv4 header, the UDP header and the payload, ready
  // to wrap in any link layer; the zero times are dropped with the record header.
  AppendPcapDatagram(record, 0, 0, {kSender, sourcePort}, {kReceiver, 1162}, payload);
  return record.substr(kPcapRecordHeaderBytes);
}

// Le helpers write the least significant byte first and Be helpers the most significant; each
// static_cast<char> keeps the low 8 bits of its shift.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Le16(uint16_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string Be16(uint16_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A classic pcap file as another program writes it: either byte order, micro- or nanoseconds.
std::string Pcap(uint32_t linkType, const std::vector<std::string>& frames, bool bigEndian,
                 bool nanoseconds, uint32_t fraction = 250000) {
  // Picking the writers by byte order lets one code path produce both layouts, so the reader has
  // to tell the order from how the magic reads.
  const auto u32 = bigEndian ? Be32 : Le32;
  const auto u16 = bigEndian ? Be16 : Le16;
  // In classic pcap, 0xa1b2c3d4 marks microsecond fractions and 0xa1b23c4d nanosecond ones; then
  // come version 2.4, two zero fields, a 262144-byte snapshot length and the link type.
  std::string file = u32(nanoseconds ? 0xa1b23c4d : 0xa1b2c3d4) + u16(2) + u16(4) + u32(0) +
                     u32(0) + u32(262144) + u32(linkType);
  uint32_t second = 1700000000;
  for (const std::string& frame : frames) {
    const auto size = static_cast<uint32_t>(frame.size());
    // Each record holds seconds, fraction, captured length and original length, then the frame.
    // The two lengths are equal, so nothing is cut, and seconds count up from 1700000000.
    file += u32(second++) + u32(fraction) + u32(size) + u32(size) + frame;
  }
  return file;
}

// Twelve zero bytes stand for the two MAC addresses, and an optional 802.1Q tag (type 0x8100, tag
// 5) goes before the IPv4 type 0x0800. The 4 trailing zero bytes must not show up in the payload.
std::string Ethernet(const std::string& ip, bool vlan = false) {
  std::string frame(12, '\0');
  if (vlan) {
    frame += Be16(0x8100) + Be16(5);
  }
  return frame + Be16(0x0800) + ip + std::string(4, '\0');  // trailing padding
}

// Rounds the size up to a multiple of 4 with zero bytes: 5 becomes 8, and 8 stays 8.
std::string Padded(std::string body) {
  body.resize((body.size() + 3) & ~size_t{3}, '\0');
  return body;
}

// A pcapng block is its type, total length, padded body and the total length again; 12 counts the
// three 4-byte fields, so a 12-byte body gives 24.
std::string Block(uint32_t type, const std::string& body) {
  const std::string padded = Padded(body);
  const auto length = static_cast<uint32_t>(padded.size() + 12);
  return Le32(type) + Le32(length) + padded + Le32(length);
}

// A pcapng file with one Ethernet interface whose times are in `resolution` (option 9).
std::string Pcapng(const std::vector<std::string>& frames, uint8_t resolution) {
  // Section header block: byte-order magic 0x1A2B3C4D, version 1.0, and a section length of all
  // ones, which pcapng uses for an unknown length.
  std::string file =
      Block(0x0A0D0D0A, Le32(0x1A2B3C4D) + Le16(1) + Le16(0) + Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF));
  // Interface description block: link type 1 (Ethernet), a reserved field, snapshot length 0, then
  // option 9 with one value byte padded to 4, and the end-of-options code 0.
  file += Block(1, Le16(1) + Le16(0) + Le32(0) + Le16(9) + Le16(1) +
                       Padded(std::string(1, static_cast<char>(resolution))) + Le32(0));
  uint64_t stamp = 1700000000ull * 1000000000ull + 500;  // ns, with resolution 9
  for (const std::string& frame : frames) {
    const auto size = static_cast<uint32_t>(frame.size());
    // Enhanced packet block: interface 0, the 64-bit stamp split high word first, then the
    // captured and original lengths and the frame.
    file += Block(6, Le32(0) + Le32(static_cast<uint32_t>(stamp >> 32)) +
                         Le32(static_cast<uint32_t>(stamp)) + Le32(size) + Le32(size) + frame);
    stamp += 1000000000ull;
  }
  file += Block(5, Le32(0) + Le32(0) + Le32(0));  // interface statistics: not a packet
  return file;
}

// Collects datagrams until Next returns false; one TDatagram is reused, so each push_back stores a
// copy.
std::vector<TPcapReader::TDatagram> ReadAll(TPcapReader& reader) {
  std::vector<TPcapReader::TDatagram> datagrams;
  TPcapReader::TDatagram datagram;
  while (reader.Next(datagram)) {
    datagrams.push_back(datagram);
  }
  return datagrams;
}

TEST(Pcap, OwnCaptureReadsBackWithSourcesTimesAndPayloads) {
  std::string file = PcapFileHeader();
  AppendPcapDatagram(file, 1700000000, 123456, {kSender, 40001}, {kReceiver, 1162}, "first");
  AppendPcapDatagram(file, 1700000001, 999999, {0xC0A80107, 162}, {kReceiver, 1162},
                     std::string(300, 'x'));
  TPcapReader reader(file);
  ASSERT_EQ(reader.Error(), "");
  const auto datagrams = ReadAll(reader);
  ASSERT_EQ(datagrams.size(), 2u);
  // Number counts packets from 1; the writer's fraction is microseconds, so 123456 becomes
  // 123456000 ns.
  EXPECT_EQ(datagrams[0].Number, 1u);
  EXPECT_EQ(datagrams[0].Seconds, 1700000000);
  EXPECT_EQ(datagrams[0].Nanoseconds, 123456000u);
  EXPECT_EQ(datagrams[0].Source.Address, kSender);
  EXPECT_EQ(datagrams[0].Source.Port, 40001);
  EXPECT_EQ(datagrams[0].Destination.Port, 1162);
  EXPECT_EQ(datagrams[0].Payload, "first");
  EXPECT_EQ(datagrams[1].Source.Address, 0xC0A80107u);
  EXPECT_EQ(datagrams[1].Payload, std::string(300, 'x'));
  EXPECT_EQ(reader.Damage(), "");
  EXPECT_TRUE(reader.Skipped().empty());
}

// A valid IPv4 header checksum makes the ones'-complement sum of the header's ten 16-bit words,
// folded to 16 bits, equal 0xFFFF.
TEST(Pcap, MadeUpIpHeaderHasAValidChecksum) {
  const std::string ip = IpPacket("payload");
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) {
    sum +=
        static_cast<uint32_t>(static_cast<uint8_t>(ip[i]) << 8 | static_cast<uint8_t>(ip[i + 1]));
  }
  // Carries above bit 15 are added back until the sum fits in 16 bits.
  while (sum > 0xFFFF) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  EXPECT_EQ(sum, 0xFFFFu);
}

TEST(Pcap, ReadsTheCapturesOtherProgramsWrite) {
  const std::string ip = IpPacket("trap bytes");
  // Packet type, hardware type, address length, address, protocol.
  std::string cooked = Be16(0) + Be16(772) + Be16(6) + std::string(8, '\0') + Be16(0x0800);
  // Protocol, reserved, interface, hardware type, packet type, address length, address.
  std::string cooked2 = Be16(0x0800) + Be16(0) + Be32(1) + Be16(772) + std::string(1, '\0') +
                        std::string(1, '\6') + std::string(8, '\0');
  // With the default fraction 250000, microsecond files give 250000000 ns and the nanosecond file
  // 250000 ns, while the pcapng case gives the 500 ns added to its stamp. Link type 0 prefixes the
  // packet with a 4-byte address family, and 228 carries bare IPv4.
  struct Case {
    const char* name;
    std::string file;
    uint32_t nanoseconds;  // of the first packet
  } cases[] = {
      {"Ethernet, little-endian, us", Pcap(1, {Ethernet(ip)}, false, false), 250000000},
      {"Ethernet with VLAN tag, big-endian, ns", Pcap(1, {Ethernet(ip, true)}, true, true), 250000},
      {"Linux cooked (any)", Pcap(113, {cooked + ip}, false, false), 250000000},
      {"Linux cooked v2 (any)", Pcap(276, {cooked2 + ip}, false, false), 250000000},
      {"BSD loopback", Pcap(0, {Le32(2) + ip}, false, false), 250000000},
      {"raw IPv4", Pcap(228, {ip}, true, false), 250000000},
      {"pcapng, ns resolution", Pcapng({Ethernet(ip)}, 9), 500},
  };
  // Every case wraps the same IP packet, so each must give exactly one datagram with the same
  // payload, sender and seconds, and no damage.
  for (const Case& c : cases) {
    TPcapReader reader(c.file);
    ASSERT_EQ(reader.Error(), "") << c.name;
    const auto datagrams = ReadAll(reader);
    ASSERT_EQ(datagrams.size(), 1u) << c.name;
    EXPECT_EQ(datagrams[0].Payload, "trap bytes") << c.name;
    EXPECT_EQ(datagrams[0].Source.Address, kSender) << c.name;
    EXPECT_EQ(datagrams[0].Seconds, 1700000000) << c.name;
    EXPECT_EQ(datagrams[0].Nanoseconds, c.nanoseconds) << c.name;
    EXPECT_EQ(reader.Damage(), "") << c.name;
  }
}

TEST(Pcap, PcapngTimesInTheInterfacesResolution) {
  // Resolution 6 (the default) counts microseconds.
  const std::string file = Pcapng({Ethernet(IpPacket("a")), Ethernet(IpPacket("b"))}, 6);
  TPcapReader reader(file);
  const auto datagrams = ReadAll(reader);
  ASSERT_EQ(datagrams.size(), 2u);
  // The stamp 1.7e18 + 500 read as microseconds.
  EXPECT_EQ(datagrams[0].Seconds, 1700000000000LL);
  // The stamp 1700000000000000500 in microseconds splits into 1700000000000 s and 500 µs, which is
  // 500000 ns.
  EXPECT_EQ(datagrams[0].Nanoseconds, 500000u);
  EXPECT_EQ(datagrams[1].Payload, "b");
}

TEST(Pcap, PacketsThatAreNoUdpDatagramAreSkippedAndCounted) {
  std::string tcp = IpPacket("x");
  tcp[9] = 6;  // TCP (the checksum no longer matters to the reader)
  std::string fragment = IpPacket("y");
  fragment[6] = 0x20;  // more fragments
  // An IPv6 header is 40 bytes, with version 6 in the top four bits of byte 0.
  std::string ipv6(40, '\0');
  ipv6[0] = 0x60;
  // An ARP frame: EtherType 0x0806 followed by a 28-byte body.
  std::string arp = std::string(12, '\0') + Be16(0x0806) + std::string(28, '\0');
  const std::string file = Pcap(1,
                                {Ethernet(tcp), Ethernet(IpPacket("kept")), Ethernet(fragment),
                                 std::string(12, '\0') + Be16(0x86DD) + ipv6, arp},
                                false, false);
  TPcapReader reader(file);
  const auto datagrams = ReadAll(reader);
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].Payload, "kept");
  // Number counts every packet read, skipped ones included, so the one kept is number 2.
  EXPECT_EQ(datagrams[0].Number, 2u);
  // Packets counts all five records; the four that were skipped are grouped by reason in Skipped.
  EXPECT_EQ(reader.Packets(), 5u);
  const auto& skipped = reader.Skipped();
  EXPECT_EQ(skipped.at("not UDP"), 1u);
  EXPECT_EQ(skipped.at("an IP fragment (fragments are not reassembled)"), 1u);
  EXPECT_EQ(skipped.at("IPv6 (traps arrive over IPv4)"), 1u);
  EXPECT_EQ(skipped.at("not an IP packet"), 1u);
}

TEST(Pcap, SnapshotCutPacketIsSkipped) {
  // Link type 101 is raw IP, so the frame is the IP packet itself.
  std::string file = Pcap(101, {IpPacket("whole")}, false, false);
  std::string cut = IpPacket("cut short");
  cut.resize(cut.size() - 3);
  // A record that says the packet was longer on the wire than captured.
  file += Le32(1700000009) + Le32(0) + Le32(static_cast<uint32_t>(cut.size())) +
          Le32(static_cast<uint32_t>(cut.size() + 3)) + cut;
  TPcapReader reader(file);
  const auto datagrams = ReadAll(reader);
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(reader.Skipped().at("cut short by the capture's snapshot length"), 1u);
}

TEST(Pcap, TruncatedFileGivesThePacketsBeforeAndSaysWhereItEnds) {
  std::string file = PcapFileHeader();
  for (int i = 0; i < 3; ++i) {
    AppendPcapDatagram(file, 1700000000 + i, 0, {kSender, 40001}, {kReceiver, 162},
                       "trap " + std::to_string(i));
  }
  struct Case {
    size_t cut;  // bytes taken off the end
    const char* damage;
  } cases[] = {
      {3, "the file ends inside packet 3"},
      {PcapDatagramBytes(6) - 5, "the file ends inside the header of packet 3"},
  };
  for (const Case& c : cases) {
    TPcapReader reader(std::string_view(file).substr(0, file.size() - c.cut));
    const auto datagrams = ReadAll(reader);
    EXPECT_EQ(datagrams.size(), 2u) << c.damage;
    EXPECT_EQ(reader.Damage(), c.damage);
  }
  std::string pcapng = Pcapng({Ethernet(IpPacket("a")), Ethernet(IpPacket("b"))}, 9);
  // The statistics block is 24 bytes, so cutting 30 also removes the last 6 bytes of the second
  // packet's block.
  TPcapReader reader(std::string_view(pcapng).substr(0, pcapng.size() - 30));
  EXPECT_EQ(ReadAll(reader).size(), 1u);
  EXPECT_EQ(reader.Damage(), "the file ends inside packet 2");
}

TEST(Pcap, FilesThatAreNoCaptureAreRefusedWithTheReason) {
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"", "the file is empty"},
      {"<?xml version=\"1.0\"?><Rules/>", "not a capture file (neither pcap nor pcapng)"},
      {PcapFileHeader().substr(0, 10), "the file ends inside its header"},
      {Pcap(147, {}, false, false),
       "link type 147 is not read (captures of Ethernet, loopback, Linux \"any\" or raw IP "
       "interfaces are)"},
  };
  // Each refusal must show in Error and make the very first Next return false.
  for (const Case& c : cases) {
    TPcapReader reader(c.bytes);
    EXPECT_EQ(reader.Error(), c.error);
    TPcapReader::TDatagram datagram;
    EXPECT_FALSE(reader.Next(datagram));
  }
}

}  // namespace
}  // namespace korvane
