// The control channel of the real service: challenge, login, what a connection that has
// not logged in may do, and what broken peers cannot do to the others.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "inifile.h"
#include "passwd.h"
#include "records.h"
#include "rule.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

class ControlServer : public ::testing::Test {
 protected:
  void SetUp() override { service.Start(); }
  ServiceProcess service;
};

TEST_F(ControlServer, ChallengeNamesTheVersionAndAnnouncedClientsGetTheEmptyRuleList) {
  TestClient client(service.ControlPort());
  ASSERT_TRUE(client.Connected());
  const std::string challenge = client.Challenge();
  ASSERT_EQ(challenge.size(), 12u);
  const auto bytes = DecodeToken(challenge);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 3);
  EXPECT_EQ((*bytes)[1], 1);
  EXPECT_EQ((*bytes)[2], 1);

  client.Announce();
  const auto syncing = client.WaitForData(dcSyncState);
  ASSERT_TRUE(syncing);
  EXPECT_EQ(syncing->value, csSyncing);
  const auto synced = client.WaitForData(dcSyncState);
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->value, csSynced);
  EXPECT_TRUE(service.Log().find("All rules was activated") != std::string::npos);
}

TEST_F(ControlServer, LoginNeedsThePasswordAndOnlyOneClientAtATime) {
  auto first = std::make_unique<TestClient>(service.ControlPort());
  TestClient second(service.ControlPort());
  EXPECT_EQ(first->Login("wrong"), lrRefused);
  EXPECT_TRUE(service.WaitForLog("Control Server: Authorization error 127.0.0.1:"));
  EXPECT_EQ(first->Login("qopel"), lrLoggedIn);
  EXPECT_EQ(first->Login("qopel"), lrAnotherClient) << "the same connection logs in twice";
  EXPECT_EQ(second.Login("qopel"), lrAnotherClient);
  EXPECT_TRUE(service.WaitForLog("Control Server: Multiple authorization error 127.0.0.1:"));

  // The slot is free again once the logged-in connection goes.
  first.reset();
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected"));
  EXPECT_EQ(second.Login("qopel"), lrLoggedIn);
}

TEST_F(ControlServer, ResponseToAnotherConnectionsChallengeIsRefused) {
  TestClient first(service.ControlPort());
  TestClient second(service.ControlPort());
  const auto stolen = MakeResponse(first.Challenge(), PasswordKey("qopel"));
  ASSERT_TRUE(stolen);
  second.Challenge();
  second.SendMessage(mkLogin, 0, 0, std::vector<uint8_t>(stolen->begin(), stolen->end()));
  const auto reply = second.WaitFor([](const Message& m) { return m.kind == mkLogin; });
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body[0], lrRefused);
}

TEST_F(ControlServer, PasswordChangedWhileRunningIsInForceAtTheNextLogin) {
  TIniFile settings(service.SettingsPath());
  ASSERT_TRUE(WritePassword(settings, PasswordKey("n3w-secret")));
  TestClient client(service.ControlPort());
  EXPECT_EQ(client.Login("qopel"), lrRefused);
  TestClient again(service.ControlPort());
  EXPECT_EQ(again.Login("n3w-secret"), lrLoggedIn);
}

TEST_F(ControlServer, LogLinesAndClientTextsReachEveryConnection) {
  TestClient first(service.ControlPort());
  TestClient second(service.ControlPort());
  first.Challenge();
  second.Challenge();
  first.SendMessage(mkText, 0, 0, {'s', 'o', 'u', 'n', 'd', ' ', 'o', 'k', 0});
  EXPECT_TRUE(first.WaitForText("sound ok"));
  EXPECT_TRUE(second.WaitForText("sound ok"));
  // A login failure is a forwarded log line; a connect line is for the file only.
  TestClient third(service.ControlPort());
  third.Login("wrong");
  EXPECT_TRUE(first.WaitForText("Control Server: Authorization error"));
  EXPECT_FALSE(
      first.WaitForText("Control Server: Client connected", std::chrono::milliseconds(300)));
  EXPECT_TRUE(service.WaitForLog("Control Server: Client connected 127.0.0.1:"));
}

TEST_F(ControlServer, ChangesFromAConnectionThatHasNotLoggedInAreDropped) {
  TestClient outsider(service.ControlPort());
  outsider.Challenge();
  TRule rule(nullptr);
  rule.Name = "sneaked in";
  outsider.SendData(dcRuleAdd, 0, Encode(rule));
  outsider.SendData(dcGlobal, 0);  // reading is open to everybody
  ASSERT_TRUE(outsider.WaitForData(dcGlobal));
  EXPECT_FALSE(outsider.WaitForData(dcRuleAdd, std::chrono::milliseconds(300)));
  EXPECT_EQ(service.Log().find("sneaked in"), std::string::npos);
}

TEST_F(ControlServer, BrokenFramesCloseOnlyTheirOwnConnection) {
  TestClient bystander(service.ControlPort());
  bystander.Challenge();

  const auto good = TControlCustom::Message(mkData, dcGlobal, 0, nullptr, 0);
  auto badCrc = TControlCustom::Frame(good.data(), good.size());
  badCrc.back() ^= 0xFF;
  const std::vector<std::vector<uint8_t>> attacks = {
      {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'},
      badCrc,
      {'#', 0xFF, 0xFF, 0},  // announces more than the receive buffer holds
  };
  for (const auto& attack : attacks) {
    TestClient attacker(service.ControlPort());
    attacker.Challenge();
    attacker.SendRaw(attack);
    EXPECT_TRUE(attacker.WaitForClose());
  }

  // A payload shorter than the message header is dropped; the connection stays.
  TestClient shortPayload(service.ControlPort());
  shortPayload.Challenge();
  const std::vector<uint8_t> tiny = {1, 2, 3};
  shortPayload.SendRaw(TControlCustom::Frame(tiny.data(), tiny.size()));
  shortPayload.SendData(dcGlobal, 0);
  EXPECT_TRUE(shortPayload.WaitForData(dcGlobal));

  bystander.SendData(dcGlobal, 0);
  EXPECT_TRUE(bystander.WaitForData(dcGlobal));
}

TEST_F(ControlServer, AFloodOfConnectionsLeavesTheServiceAnswering) {
  std::vector<std::unique_ptr<TestClient>> flood;
  for (int i = 0; i < 300; ++i) {
    flood.push_back(std::make_unique<TestClient>(service.ControlPort()));
  }
  flood.clear();
  TestClient client(service.ControlPort());
  EXPECT_EQ(client.Login("qopel"), lrLoggedIn);
}

}  // namespace
}  // namespace korvane::testing
