/*
 * Builds one SNMP v2c sensor trap as BER bytes by hand, nesting tag-length-value pieces from
 * integers, strings and OIDs up to the whole message. It also sends copies of such a packet over
 * UDP to a loopback port, either paced to a rate or as fast as possible for a set time.
 */
#include "trapstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace korvane::bench {
namespace {

using Bytes = std::vector<uint8_t>;

// Uses the BER short length form below 128, otherwise 0x81 plus one byte or 0x82 plus two; e.g.
// 200 gives 0x81 0xC8 and 300 gives 0x82 0x01 0x2C.
Bytes Tlv(uint8_t tag, const Bytes& value) {
  Bytes out{tag};
  const size_t n = value.size();
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 256) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Integer(int64_t v, uint8_t tag = 0x02) {
  Bytes bytes;
  // Starts from all eight big-endian bytes, then drops a leading 0x00 or 0xFF while the next byte
  // still carries the same sign: 12345 ends as 0x30 0x39, 128 keeps 0x00 0x80, and -1 becomes a
  // single 0xFF.
  for (int i = 7; i >= 0; --i) {
    bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Shortest two's-complement form.
  while (bytes.size() > 1 &&
         ((bytes[0] == 0 && !(bytes[1] & 0x80)) || (bytes[0] == 0xFF && (bytes[1] & 0x80)))) {
    bytes.erase(bytes.begin());
  }
  return Tlv(tag, bytes);
}

Bytes Text(const std::string& s) {
  return Tlv(0x04, Bytes(s.begin(), s.end()));
}

Bytes Oid(const std::string& dotted) {
  std::vector<uint32_t> arcs;
  std::stringstream in(dotted);
  std::string arc;
  while (std::getline(in, arc, '.')) {
    arcs.push_back(static_cast<uint32_t>(std::stoul(arc)));
  }
  // The first two arcs share one byte as first*40+second ("1.3" gives 43). Each later arc is
  // written base 128, high group first, with the top bit set on all but its last byte: 32473
  // becomes 0x81 0xFD 0x59.
  Bytes body{static_cast<uint8_t>(arcs[0] * 40 + arcs[1])};
  for (size_t i = 2; i < arcs.size(); ++i) {
    Bytes arcBytes{static_cast<uint8_t>(arcs[i] & 0x7F)};
    for (uint32_t v = arcs[i] >> 7; v != 0; v >>= 7) {
      arcBytes.insert(arcBytes.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    }
    body.insert(body.end(), arcBytes.begin(), arcBytes.end());
  }
  return Tlv(0x06, body);
}

Bytes Bind(const std::string& oid, const Bytes& value) {
  Bytes both = Oid(oid);
  both.insert(both.end(), value.begin(), value.end());
  return Tlv(0x30, both);
}

}  // namespace

std::vector<uint8_t> SensorTrapPacket(const std::string& sensorName, int valueTenths,
                                      const std::string& state) {
  const std::string mib = "1.3.6.1.4.1.32473.1.1.";
  Bytes binds;
  // The first two varbinds are sysUpTime.0 as TimeTicks (tag 0x43) and snmpTrapOID.0, in the order
  // a v2c trap carries them.
  for (const Bytes& b :
       {Bind("1.3.6.1.2.1.1.3.0", Integer(12345, 0x43)),
        Bind("1.3.6.1.6.3.1.1.4.1.0", Oid("1.3.6.1.4.1.32473.1.2.0.2")),
        Bind(mib + "1.0", Text("Rack A")), Bind(mib + "2.0", Text("00:0a:59:00:00:01")),
        Bind(mib + "6.0", Text(sensorName)), Bind(mib + "7.0", Integer(valueTenths)),
        Bind(mib + "8.0", Text(state)), Bind(mib + "9.0", Text("C")),
        Bind(mib + "10.0", Text("215"))}) {
    binds.insert(binds.end(), b.begin(), b.end());
  }
  // The PDU holds request ID 1, error status 0, error index 0 and the varbind list; tag 0xA7 marks
  // it as an SNMPv2 trap.
  Bytes pdu = Integer(1);
  for (const Bytes& b : {Integer(0), Integer(0), Tlv(0x30, binds)}) {
    pdu.insert(pdu.end(), b.begin(), b.end());
  }
  Bytes message = Integer(1);  // version 2c
  for (const Bytes& b : {Text("public"), Tlv(0xA7, pdu)}) {
    message.insert(message.end(), b.begin(), b.end());
  }
  return Tlv(0x30, message);
}

double SendTraps(const std::vector<uint8_t>& packet, int port, int count, int rate) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (rate > 0) {
      // Send i is due at start + i/rate seconds, computed in 64 bits so that i*1e9 fits: at rate
      // 1000, send 5 waits until 5 ms. The loop sleeps only while more than 200 us remain and
      // spins after that, which keeps sleep granularity off the schedule.
      const auto due =
          start + std::chrono::nanoseconds(static_cast<int64_t>(i) * 1'000'000'000 / rate);
      while (Clock::now() < due) {
        if (due - Clock::now() > std::chrono::microseconds(200)) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
    }
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target);
  }
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long FloodTraps(const std::vector<uint8_t>& packet, int port, std::chrono::seconds duration) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto end = std::chrono::steady_clock::now() + duration;
  long sent = 0;
  while (std::chrono::steady_clock::now() < end) {
    // The clock is read once per 100 sends, so sent is always a multiple of 100 and a run can
    // outlast duration by one batch.
    for (int i = 0; i < 100; ++i, ++sent) {
      ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
    }
  }
  ::close(fd);
  return sent;
}

}  // namespace korvane::bench
