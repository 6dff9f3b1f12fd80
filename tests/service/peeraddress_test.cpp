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

// Limits count a peer by what one party can hold: rotating through the loopback range or an
// IPv6 /64 stays one peer.
TEST(PeerAddress, KeysGroupWhatOnePartyHolds) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"127.0.0.1", "loopback"},
      {"127.45.6.7", "loopback"},
      {"::1", "loopback"},
      {"::ffff:127.9.9.9", "loopback"},
      {"198.18.0.2", "198.18.0.2"},
      {"::ffff:198.18.0.2", "198.18.0.2"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeerKey(boost::asio::ip::make_address(c.address)), c.key) << c.address;
  }
  EXPECT_EQ(PeerKey(uid_t{1000}), "uid 1000");
}

}  // namespace
}  // namespace korvane
