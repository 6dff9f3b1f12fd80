// korvane_devsim's SNMPv3 traps as an independent receiver takes them: Debian's snmptrapd,
// started on a free loopback port with a configuration of its own, logs the traps it accepts
// with their varbinds. Each row configures one user for both simulated boxes; the first box
// sends with the right keys, the second with one thing wrong, and only the first is logged.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "eventually.h"
#include "scratchfolder.h"

namespace korvane::test {
namespace {

using korvane::testing::ChildProcess;
using korvane::testing::Eventually;
using korvane::testing::ReadText;
using korvane::testing::ScratchFolder;
using korvane::testing::WriteText;

constexpr const char* kSnmptrapd = "/usr/sbin/snmptrapd";
// The engine IDs the boxes derive from their MACs: 80007ed9 (enterprise 32473), 03 (MAC).
constexpr const char* kGoodEngine = "0x80007ed903000a59000031";
constexpr const char* kWrongEngine = "0x80007ed903000a59000032";

int FreeUdpPort() {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(
      io, {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(0)});
  return socket.local_endpoint().port();
}

struct TCase {
  const char* Auth;       // simulator and snmptrapd name, "" for none
  const char* Priv;       // "" for none
  const char* Level;      // the least security snmptrapd's authUser accepts
  const char* WrongUser;  // the second box's v3 lines, with one thing wrong
};

void PrintTo(const TCase& c, std::ostream* out) {
  *out << (*c.Auth ? c.Auth : "noAuth") << "/" << (*c.Priv ? c.Priv : "noPriv") << ", second box "
       << c.WrongUser;
}

class V3TrapInteropTest : public ::testing::TestWithParam<TCase> {};

// snmptrapd in the foreground, no system configuration, MIBs or persistent files, logging
// to a file in the scratch folder and nowhere else (no syslog), no name lookups (-n), no
// AgentX (-X); it binds only the loopback port given.
std::vector<std::string> TrapdCommand(const ScratchFolder& dir, int port) {
  return {kSnmptrapd,
          "-f",
          "-n",
          "-t",
          "-X",
          "-C",
          "-c",
          dir.File("snmptrapd.conf"),
          "-Lf",
          dir.File("traps.log"),
          "-m",
          "",
          "-M",
          "/nonexistent",
          "udp:127.0.0.1:" + std::to_string(port)};
}

std::string CreateUser(const TCase& c, const char* engine) {
  std::string line = std::string("createUser -e ") + engine + " korvane";
  if (*c.Auth != '\0') {
    line += std::string(" ") + c.Auth + " authpass1";
    if (*c.Priv != '\0') {
      line += std::string(" ") + c.Priv + " privpass1";
    }
  }
  return line + "\n";
}

// "SHA256AES" for a row's test name.
std::string RowName(const ::testing::TestParamInfo<TCase>& row) {
  std::string name = std::string(*row.param.Auth ? row.param.Auth : "NoAuth") +
                     (*row.param.Priv ? row.param.Priv : "NoPriv");
  std::string clean;
  for (char ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch)))
      clean.push_back(ch);
  }
  return clean;
}

TEST_P(V3TrapInteropTest, ReceiverLogsTrapsWithTheRightKeysOnly) {
  const TCase& c = GetParam();
  ScratchFolder dir;
  WriteText(dir.File("snmptrapd.conf"), CreateUser(c, kGoodEngine) + CreateUser(c, kWrongEngine) +
                                            "authUser log korvane " + c.Level + "\n");
  std::string user = "v3-user = korvane\n";
  if (*c.Auth != '\0') {
    user += std::string("v3-auth = ") + c.Auth + "\nv3-auth-key = authpass1\n";
    if (*c.Priv != '\0') {
      user += std::string("v3-priv = ") + c.Priv + "\nv3-priv-key = privpass1\n";
    }
  }
  WriteText(dir.File("devices.conf"),
            "[device]\nname = Good box\nmac = 00:0a:59:00:00:31\naddress = 127.0.0.31\n" + user +
                "[device]\nname = Wrong box\nmac = 00:0a:59:00:00:32\naddress = 127.0.0.32\n" +
                user + c.WrongUser);

  const int port = FreeUdpPort();
  ChildProcess::Options trapdOptions;
  trapdOptions.Output = ChildProcess::Stream::kDiscard;
  trapdOptions.Errors = ChildProcess::Stream::kPipe;
  trapdOptions.Environment = {"SNMP_PERSISTENT_DIR=" + dir.Path(), "SNMPCONFPATH=" + dir.Path(),
                              "MIBS=", "MIBDIRS=/nonexistent"};
  ChildProcess trapd(TrapdCommand(dir, port), trapdOptions);
  ASSERT_TRUE(trapd.Started());
  const std::string log = dir.File("traps.log");
  ASSERT_TRUE(Eventually([&] {
    return ReadText(log).find("NET-SNMP version") != std::string::npos;
  })) << trapd.Errors()
      << ReadText(log);

  ChildProcess::Options simOptions;
  simOptions.Input = ChildProcess::Stream::kPipe;
  simOptions.Errors = ChildProcess::Stream::kMerged;
  ChildProcess devsim(
      {KORVANE_DEVSIM, "--config", dir.File("devices.conf"), "--search-port", "0", "--no-coldstart",
       "--trap-version", "3", "--trap-target", "127.0.0.1:" + std::to_string(port)},
      simOptions);
  ASSERT_TRUE(devsim.WaitForLine("traps v3 to 127.0.0.1:" + std::to_string(port)))
      << devsim.Output();
  // The wrong box first: once the good box's trap is logged, the other one was handled.
  ASSERT_TRUE(devsim.Write("coldstart 2\ncoldstart 1\n"));
  ASSERT_TRUE(devsim.WaitForLine("sent cold start trap from 127.0.0.31")) << devsim.Output();

  // Printed without MIBs: "iso.3.6.1.4.1.32473.1.1.2.0 = STRING: ...", the MAC comes last.
  const std::string mac = ".3.6.1.4.1.32473.1.1.2.0 = STRING: \"00:0a:59:00:00:31\"";
  ASSERT_TRUE(Eventually([&] { return ReadText(log).find(mac) != std::string::npos; }))
      << ReadText(log);
  std::string logged = ReadText(log);
  EXPECT_NE(logged.find(".3.6.1.4.1.32473.1.1.1.0 = STRING: \"Good box\""), std::string::npos)
      << logged;
  EXPECT_NE(logged.find(".3.6.1.6.3.1.1.4.1.0 = OID: iso.3.6.1.4.1.32473.1.2.0.3"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("Wrong box"), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(
    Users, V3TrapInteropTest,
    ::testing::Values(TCase{"SHA", "AES", "priv", "v3-auth-key = wrongpass1\n"},
                      TCase{"SHA-256", "AES", "priv", "v3-priv-key = wrongpass1\n"},
                      TCase{"SHA", "AES-256", "priv", "v3-priv-key = wrongpass1\n"},
                      TCase{"SHA-512", "AES-192", "priv", "v3-auth-key = wrongpass1\n"},
                      TCase{"SHA-224", "", "auth", "v3-auth-key = wrongpass1\n"},
                      // A receiver that asks for privacy takes no authNoPriv trap.
                      TCase{"SHA-384", "AES", "priv", "v3-priv = none\n"},
                      TCase{"", "", "noauth", "v3-user = stranger\n"}),
    RowName);

}  // namespace
}  // namespace korvane::test
