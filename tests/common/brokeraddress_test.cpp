/*
 * Checks TBrokerAddress::Parse on MQTT broker URLs. A URL it accepts yields the host, the port and
 * whether TLS is used. A URL it refuses yields no address and a non-empty error. Each row streams
 * its URL on failure, so a failing case is named in the output.
 */
#include "brokeraddress.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(BrokerAddress, ReadsSchemeHostAndPort) {
  struct Case {
    std::string url;
    std::string host;
    int port;
    bool tls;
  };
  // With no port given, mqtt falls back to 1883 and mqtts to 8883. A bracketed IPv6 host comes
  // back without its brackets, and one trailing slash is accepted.
  const std::vector<Case> cases = {
      {"mqtt://127.0.0.1", "127.0.0.1", 1883, false},
      {"mqtt://broker.lan:1884/", "broker.lan", 1884, false},
      {"mqtts://127.0.0.1", "127.0.0.1", 8883, true},
      {"mqtts://[::1]:8884", "::1", 8884, true},
      {"mqtt://[fe80::1]", "fe80::1", 1883, false},
  };
  for (const Case& row : cases) {
    std::string error;
    const auto address = TBrokerAddress::Parse(row.url, error);
    ASSERT_TRUE(address) << row.url << ": " << error;
    EXPECT_EQ(address->Host, row.host) << row.url;
    EXPECT_EQ(address->Port, row.port) << row.url;
    EXPECT_EQ(address->Tls, row.tls) << row.url;
  }
}

TEST(BrokerAddress, RefusesWhatItCannotUse) {
  // Refused are an unknown scheme, a missing host or port, ports 0 and 70000, a letter inside the
  // port, a broken bracket, credentials and a path.
  const std::vector<std::string> urls = {
      "",
      "tcp://h:1",
      "mqtt://",
      "mqtt://:1883",
      "mqtt://h:",
      "mqtt://h:0",
      "mqtt://h:70000",
      "mqtt://h:8O",
      "mqtt://[::1",
      "mqtt://[::1]x",
      "mqtt://u:p@h:1",
      "mqtt://h/topic",
  };
  for (const std::string& url : urls) {
    std::string error;
    EXPECT_FALSE(TBrokerAddress::Parse(url, error)) << url;
    EXPECT_FALSE(error.empty()) << url;
  }
}

}  // namespace
}  // namespace korvane
