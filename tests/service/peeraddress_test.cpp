// Which peers count as this machine: the built-in password is accepted only from them.
#include "peeraddress.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(PeerAddress, OnlyLoopbackInEitherFamilyIsLocal) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:127.1.2.3", true},
      {"0.0.0.0", false},
      {"10.0.0.1", false},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"::", false},
      {"::ffff:10.0.0.1", false},
      {"fe80::1", false},
      {"::2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLoopbackPeer(boost::asio::ip::make_address(c.address)), c.loopback) << c.address;
  }
}

}  // namespace
}  // namespace korvane
