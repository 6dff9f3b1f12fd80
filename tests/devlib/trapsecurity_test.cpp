// Who may send traps: SNMPv3 users (net-snmp's snmptrap and snmpinform as senders), the
// accepted versions and the v1/v2c community. Every refused message is reported with its
// reason; every accepted one arrives as the same trap as its v2c twin.
#include <gtest/gtest.h>

#include "trapfixture.h"
#include "usmreceiver.h"

namespace korvane::test {
namespace {

// The box's engine ID (enterprise 32473, text format) and another box's; ours.
const std::vector<uint8_t> kBoxEngine = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'b', 'o', 'x', '1'};
constexpr char kBoxEngineHex[] = "0x80007ed904626f7831";
constexpr char kOtherEngineHex[] = "0x80007ed904626f7832";
// A second box with a user of the same name, under its own engine ID and keys.
const std::vector<uint8_t> kSecondBoxEngine = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'b', 'o', 'x', '3'};
constexpr char kSecondBoxEngineHex[] = "0x80007ed904626f7833";
const std::vector<uint8_t> kOwnEngine = {0x80, 0x00, 0x7e, 0xd9, 0x04, 's', 'r', 'v'};
constexpr char kOwnEngineHex[] = "0x80007ed904737276";

constexpr char kColdStart[] = "'' 1.3.6.1.4.1.32473.1.2.0.3";

TTrapSecurity Security() {
  TTrapSecurity security;
  security.EngineId = kOwnEngine;
  security.Users = {
      {"box", kBoxEngine, TUsmAuth::Sha256, "authpass1", TUsmPriv::Aes128, "privpass1"},
      {"signer", kBoxEngine, TUsmAuth::Sha1, "authpass2", TUsmPriv::None, ""},
      {"strong", kBoxEngine, TUsmAuth::Sha512, "authpass3", TUsmPriv::Aes256, "privpass3"},
      {"box", kSecondBoxEngine, TUsmAuth::Sha1, "authpass4", TUsmPriv::Aes128, "privpass4"},
  };
  return security;
}

class TrapSecurityTest : public TrapsTest {
 protected:
  // Restarts the receiver with `security` on the same port.
  void Apply(const TTrapSecurity& security) {
    ASSERT_EQ(TrapSetSecurity(security), 0);
    ASSERT_EQ(TrapClose(), 0);
    ASSERT_EQ(TrapOpen("127.0.0.1", port_), 0);
    ASSERT_EQ(TrapListen(), 0);
  }

  void SetUp() override {
    TrapsTest::SetUp();
    Apply(Security());
  }
};

TEST_F(TrapSecurityTest, V3UsersAreCheckedBeforeTheirTrapsArrive) {
  const std::string box = std::string("-v 3 -e ") + kBoxEngineHex;
  struct TCase {
    std::string Options;
    std::optional<TTrapRefusal> Expected;
  } cases[] = {
      {box + " -u box -l authPriv -a SHA-256 -A authpass1 -x AES -X privpass1", std::nullopt},
      {box + " -u signer -l authNoPriv -a SHA -A authpass2", std::nullopt},
      {box + " -u strong -l authPriv -a SHA-512 -A authpass3 -x AES-256 -X privpass3",
       std::nullopt},
      {std::string("-v 3 -e ") + kSecondBoxEngineHex +
           " -u box -l authPriv -a SHA -A authpass4 -x AES -X privpass4",
       std::nullopt},
      {box + " -u box -l authPriv -a SHA-256 -A wrongpass1 -x AES -X privpass1",
       TTrapRefusal::Authentication},
      {box + " -u box -l authPriv -a SHA-256 -A authpass1 -x AES -X wrongpass1",
       TTrapRefusal::Decryption},
      {box + " -u box -l authNoPriv -a SHA-256 -A authpass1", TTrapRefusal::SecurityLevel},
      {box + " -u box -l noAuthNoPriv", TTrapRefusal::SecurityLevel},
      {box + " -u stranger -l noAuthNoPriv", TTrapRefusal::UnknownUser},
      {std::string("-v 3 -e ") + kOtherEngineHex +
           " -u box -l authPriv -a SHA-256 -A authpass1 -x AES -X privpass1",
       TTrapRefusal::UnknownEngineId},
      // A trap that names the receiver's own engine would pass for any box: net-snmp checks
      // it against the receiver's clock, which the sender does not know.
      {std::string("-v 3 -e ") + kOwnEngineHex +
           " -u box -l authPriv -a SHA-256 -A authpass1 -x AES -X privpass1",
       TTrapRefusal::TimeWindow},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    const size_t delivered = record_.ColdStart.size();
    const size_t refused = record_.Refusals.size();
    ASSERT_EQ(Snmp("snmptrap", c.Options, kColdStart), 0);
    ASSERT_TRUE(record_.WaitHandled(delivered + refused + 1));
    std::lock_guard lock(record_.Mutex);
    if (c.Expected) {
      ASSERT_EQ(record_.Refusals.size(), refused + 1);
      EXPECT_EQ(record_.Refusals.back(), *c.Expected);
    } else {
      ASSERT_EQ(record_.ColdStart.size(), delivered + 1);
      EXPECT_EQ(record_.ColdStart.back().Ip, "127.0.0.1");
    }
  }
}

TEST_F(TrapSecurityTest, InformsAreAnsweredOnlyForTheirUser) {
  const std::string inform = "-v 3 -r 0 -t 2 -u box -l authPriv -a SHA-256 -A authpass1 -x AES ";
  EXPECT_EQ(Snmp("snmpinform", inform + "-X privpass1", kColdStart), 0);
  ASSERT_TRUE(record_.WaitCount(1));
  EXPECT_EQ(record_.ColdStart.size(), 1u);
  // Unanswered: the sender gives up.
  EXPECT_NE(Snmp("snmpinform", inform + "-X wrongpass1", kColdStart), 0);
  ASSERT_TRUE(record_.WaitHandled(2));
  std::lock_guard lock(record_.Mutex);
  EXPECT_EQ(record_.ColdStart.size(), 1u);
  EXPECT_EQ(record_.Refusals, std::vector<TTrapRefusal>{TTrapRefusal::Decryption});
}

TEST_F(TrapSecurityTest, VersionsAndCommunityAreEnforced) {
  TTrapSecurity security = Security();
  security.Versions = kTrapV2c;
  security.Community = "s3cret";
  Apply(security);
  const std::string v3 =
      std::string("-v 3 -e ") + kBoxEngineHex + " -u signer -l authNoPriv " + "-a SHA -A authpass2";
  ASSERT_EQ(Snmp("snmptrap", v3, kColdStart), 0);
  ASSERT_EQ(Snmp("snmptrap", "-v 1 -c s3cret", "1.3.6.1.4.1.32473.1.2 127.0.0.1 0 0 ''"), 0);
  ASSERT_EQ(Snmp("snmptrap", "-v 2c -c public", kColdStart), 0);
  ASSERT_EQ(Snmp("snmptrap", "-v 2c -c s3cret", kColdStart), 0);
  ASSERT_TRUE(record_.WaitHandled(4));
  std::lock_guard lock(record_.Mutex);
  EXPECT_EQ(record_.ColdStart.size(), 1u);
  EXPECT_EQ(record_.Refusals,
            (std::vector<TTrapRefusal>{TTrapRefusal::Version, TTrapRefusal::Version,
                                       TTrapRefusal::Community}));
}

TEST_F(TrapSecurityTest, UsersThatCannotBeSetUpAreRejected) {
  const auto with = [](auto change) {
    TTrapSecurity security = Security();
    change(security.Users[0]);
    return security;
  };
  EXPECT_EQ(TrapSetSecurity(with([](TTrapUser& u) { u.AuthKey = "short"; })), -1);
  EXPECT_EQ(TrapSetSecurity(with([](TTrapUser& u) { u.PrivKey = "short"; })), -1);
  EXPECT_EQ(TrapSetSecurity(with([](TTrapUser& u) { u.Name.clear(); })), -1);
  EXPECT_EQ(TrapSetSecurity(with([](TTrapUser& u) { u.EngineId.resize(4); })), -1);
  EXPECT_EQ(TrapSetSecurity(with([](TTrapUser& u) { u.Auth = TUsmAuth::None; })), -1);
  EXPECT_EQ(TrapSetSecurity(Security()), 0);
}

// A message whose security parameters claim more bytes than it holds (found by the fuzz
// target): refused without reading past its end.
TEST(UsmReceiver, MessageClaimingMoreThanItHoldsIsNotReadPastItsEnd) {
  TUsmReceiver receiver([](const uint8_t*, size_t, const sockaddr_in&) {});
  ASSERT_EQ(receiver.Configure(Security()), 0);
  const std::vector<uint8_t> message = {0x30, 0x81, 0x23, 0x02, 0x01, 0x03, 0x30, 0x10, 0x02, 0x03,
                                        0x22, 0xe2, 0xa8, 0x02, 0x03, 0x00, 0xff, 0xe3, 0x04, 0x01,
                                        0x00, 0x02, 0x01, 0x03, 0x04, 0x1f, 0x30, 0x1d, 0x04, 0x12,
                                        0x01, 0x02, 0x7c, 0xbb, 0x02, 0x03, 0x00, 0x01, 0x03, 0x43};
  sockaddr_in from{};
  from.sin_family = AF_INET;
  TDecodedTrap trap;
  TTrapRefusal refusal{};
  EXPECT_NE(receiver.Process(message.data(), message.size(), from, trap, refusal),
            TUsmReceiver::TOutcome::Trap);
}

}  // namespace
}  // namespace korvane::test
