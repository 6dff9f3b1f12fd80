// Listen addresses as the settings write them.
#include "listenaddress.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ListenAddress, ReadsAddressAndPortOrAPortAlone) {
  struct Case {
    const char* Text;
    // A null Host marks a text that Parse must refuse, and Port is then unused.
    const char* Host;  // null: refused
    int Port;
  };
  // A bare port means 127.0.0.1. IPv6 needs brackets, and brackets take only IPv6. Host names are
  // refused. The port must be 0 to 65535, so "70000" fails even alone.
  const Case cases[] = {
      {"127.0.0.1:8443", "127.0.0.1", 8443},
      {"0.0.0.0:443", "0.0.0.0", 443},
      {"[::1]:8443", "::1", 8443},
      {"[fe80::1]:0", "fe80::1", 0},
      {"8443", "127.0.0.1", 8443},  // switched on with a port: loopback only
      {"", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {":8443", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:84x3", nullptr, 0},
      {"::1:8443", nullptr, 0},
      {"[127.0.0.1]:8443", nullptr, 0},
      {"localhost:8443", nullptr, 0},
      {"70000", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto address = TListenAddress::Parse(c.Text, error);
    if (c.Host == nullptr) {
      EXPECT_FALSE(address) << c.Text;
      // Every refusal fills error with a message that names the expected "address:port" form.
      EXPECT_NE(error.find("address:port"), std::string::npos) << c.Text;
      continue;
    }
    ASSERT_TRUE(address) << c.Text << ": " << error;
    EXPECT_EQ(address->Host, c.Host) << c.Text;
    EXPECT_EQ(address->Port, c.Port) << c.Text;
  }
}

}  // namespace
}  // namespace korvane
