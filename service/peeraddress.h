// What the login rules need to know of where a control connection comes from.
#pragma once

#include <sys/types.h>

#include <string>

#include <boost/asio/ip/address.hpp>

namespace korvane {

// True for this machine's loopback: 127.0.0.0/8, ::1 and IPv4 loopback mapped into IPv6.
bool IsLoopbackPeer(const boost::asio::ip::address& address);

// The key under which limits count a peer: what one party can hold at once. All of this
// machine's loopback (127.0.0.0/8 and ::1) is one peer, as any local user may use any of its
// addresses; an IPv6 peer is its /64 (one host is given a whole /64); an IPv4-mapped address
// counts as IPv4.
std::string PeerKey(const boost::asio::ip::address& address);
// The key of a local-socket peer: its user.
std::string PeerKey(uid_t uid);

}  // namespace korvane
