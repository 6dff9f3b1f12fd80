/*
 * Sends one ICMP echo and waits for the reply that matches it. The constructor tries an
 * unprivileged ICMP datagram socket first and falls back to a raw one, recording which in raw_. It
 * also draws random starting values for id and sequence. Echo builds and checksums the request,
 * sends it and polls until the deadline. It passes each received packet to IsOurReply, which
 * strips the IP header only on raw sockets and then checks type, sequence and, on raw sockets, id.
 * Resolve is static and does not use the socket.
 */
#include "ping2k.h"

#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace korvane {
namespace {

// This is the Internet checksum. Big-endian 16-bit words are summed into 32 bits, and an odd last
// byte is padded with a zero low byte. Carries are folded back until none remain, and the sum is
// complemented.
uint16_t Checksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  }
  if (length % 2 != 0) {
    sum += static_cast<uint32_t>(data[length - 1] << 8);
  }
  // Folding turns 0x1ABCD into 0xABCD + 0x1 = 0xABCE; the loop repeats for a carry that an add
  // itself produces.
  while (sum >> 16 != 0) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

// Compares case-insensitively and ignores trailing dots, so "Host.INVALID." and "invalid" match.
// "notinvalid" does not match, because the suffix includes its leading dot.
bool EndsWithInvalid(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  const std::string suffix = ".invalid";
  return name == "invalid" ||
         (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

TPing2k::TPing2k() {
  // When both socket kinds fail, fd_ stays negative: Usable reports false and Echo returns false
  // at once.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ < 0) {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw_ = fd_ >= 0;
  }
  // On a raw socket every host's ICMP traffic arrives, and the random id is what IsOurReply
  // filters those packets by.
  std::random_device random;
  id_ = static_cast<uint16_t>(random());
  sequence_ = static_cast<uint16_t>(random());
}

TPing2k::~TPing2k() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool TPing2k::Resolve(const std::string& host, in_addr& address) {
  if (host.empty() || EndsWithInvalid(host)) {
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  // Only the first result is used. AF_INET in the hints makes the cast to sockaddr_in hold, and
  // the list is freed once the address is copied.
  std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
              sizeof address);
  ::freeaddrinfo(found);
  return true;
}

bool TPing2k::Echo(const in_addr& address, int timeoutMs) {
  if (fd_ < 0) {
    return false;
  }
  // Each echo takes a new sequence number, so a late reply to an earlier echo fails the sequence
  // check.
  ++sequence_;
  std::array<uint8_t, sizeof(icmphdr) + kPayloadBytes> request{};
  icmphdr header{};
  header.type = ICMP_ECHO;
  header.un.echo.id = htons(id_);
  header.un.echo.sequence = htons(sequence_);
  std::memcpy(request.data(), &header, sizeof header);
  // The sum covers the header and the zero payload and is computed while the checksum field is
  // still zero. It is stored high byte first in bytes 2 and 3.
  const uint16_t sum = Checksum(request.data(), request.size());
  request[2] = static_cast<uint8_t>(sum >> 8);
  request[3] = static_cast<uint8_t>(sum & 0xFF);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = address;
  if (::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target) != static_cast<ssize_t>(request.size())) {
    return false;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Room for the largest IP header and the whole echo.
  std::array<uint8_t, 60 + sizeof(icmphdr) + kPayloadBytes> reply{};
  // Unrelated packets, timeouts of one poll and interrupted polls all go round again, with the
  // time left computed afresh; only the deadline or a matching reply ends the loop.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    // EINTR counts as no data; any other poll error gives up.
    if (polled < 0 && errno != EINTR) {
      return false;
    }
    if (polled <= 0) {
      continue;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(fd_, reply.data(), reply.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got > 0 && IsOurReply(reply.data(), static_cast<size_t>(got), from.sin_addr, address)) {
      return true;
    }
  }
}

bool TPing2k::IsOurReply(const uint8_t* packet, size_t length, const in_addr& from,
                         const in_addr& target) const {
  // On both socket kinds the reply must come from the address that was pinged.
  if (from.s_addr != target.s_addr) {
    return false;
  }
  if (raw_) {
    if (length < 20) {
      return false;
    }
    // The low nibble is the header length in 32-bit words: 5 gives 20 bytes, and values under 5
    // are refused as malformed.
    const size_t ipHeader = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (ipHeader < 20 || length < ipHeader) {
      return false;
    }
    packet += ipHeader;
    length -= ipHeader;
  }
  if (length < sizeof(icmphdr)) {
    return false;
  }
  icmphdr header{};
  std::memcpy(&header, packet, sizeof header);
  // A datagram socket's kernel rewrote the id and only delivers our own replies.
  return header.type == ICMP_ECHOREPLY && ntohs(header.un.echo.sequence) == sequence_ &&
         (!raw_ || ntohs(header.un.echo.id) == id_);
}

}  // namespace korvane
