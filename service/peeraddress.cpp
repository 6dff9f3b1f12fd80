/*
 * Treats an IPv4-mapped IPv6 address as plain IPv4. It then derives the key that limits count a
 * peer under: one key for all loopback, the dotted IPv4 text, or the IPv6 /64.
 */
#include "peeraddress.h"

namespace korvane {
namespace {

boost::asio::ip::address Unmapped(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

bool IsLoopbackPeer(const boost::asio::ip::address& address) {
  return Unmapped(address).is_loopback();
}

std::string PeerKey(const boost::asio::ip::address& address) {
  const auto plain = Unmapped(address);
  if (plain.is_loopback()) {
    return "loopback";
  }
  if (plain.is_v4()) {
    return plain.to_string();
  }
  auto bytes = plain.to_v6().to_bytes();
  // Only the first 8 bytes are kept, so 2001:db8:1:2:aa::1 becomes 2001:db8:1:2::/64.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::string PeerKey(uid_t uid) {
  return "uid " + std::to_string(uid);
}

}  // namespace korvane
