// What the login rules need to know of where a control connection comes from.
#pragma once

#include <boost/asio/ip/address.hpp>

namespace korvane {

// True for this machine's loopback: 127.0.0.0/8, ::1 and IPv4 loopback mapped into IPv6.
bool IsLoopbackPeer(const boost::asio::ip::address& address);

}  // namespace korvane
