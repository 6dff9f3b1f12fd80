// One ICMP echo to a host: an ICMP datagram socket where the system allows unprivileged
// pings (net.ipv4.ping_group_range), else a raw ICMP socket. Owned and used by one thread.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

class TPing2k {
 public:
  static constexpr size_t kPayloadBytes = 64;  // zero bytes, no meaning
  static constexpr int kTimeoutMs = 1000;

  // Opens the socket; check Usable().
  TPing2k();
  ~TPing2k();
  TPing2k(const TPing2k&) = delete;
  TPing2k& operator=(const TPing2k&) = delete;

  bool Usable() const { return fd_ >= 0; }
  // Sends one echo to `address` and waits up to `timeoutMs` for its reply.
  bool Echo(const in_addr& address, int timeoutMs = kTimeoutMs);

  // First IPv4 address of a host name or dotted address. Empty texts and names under
  // ".invalid" fail at once without a lookup (RFC 6761).
  static bool Resolve(const std::string& host, in_addr& address);

 private:
  // Whether `packet` (as the socket delivers it) is the reply to our echo from `from`.
  bool IsOurReply(const uint8_t* packet, size_t length, const in_addr& from,
                  const in_addr& target) const;

  int fd_ = -1;
  bool raw_ = false;  // raw sockets see the IP header and every host's ICMP traffic
  uint16_t id_ = 0;   // datagram sockets: the kernel puts its own and filters by it
  uint16_t sequence_ = 0;
};

}  // namespace korvane
