// The control channel of the real service: challenge, login, what a connection that has
// not logged in may do, and what broken peers cannot do to the others.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "controlserver.h"
#include "eventually.h"
#include "inifile.h"
#include "occurrences.h"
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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sends a login answer without waiting for the reply.
void SendLogin(TestClient& client, const std::string& password) {
  const auto response = MakeResponse(client.Challenge(), PasswordKey(password));
  ASSERT_TRUE(response);
  client.SendMessage(mkLogin, 0, 0, std::vector<uint8_t>(response->begin(), response->end()));
}

std::optional<Message> WaitForLoginReply(TestClient& client, milliseconds timeout) {
  return client.WaitFor([](const Message& m) { return m.kind == mkLogin; }, timeout);
}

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

// Guessing costs time without locking anybody out: after a refusal the peer's next login is
// checked later, and each next one later still; the right password waits its turn with
// them, never behind them all; another peer is not held up; no login goes unanswered.
TEST_F(ControlServer, AGuesserSlowsItsOwnPeerOnlyAndEveryLoginIsAnswered) {
  TestClient guesser(service.ControlPort());
  TestClient admin(service.ControlPort());
  admin.Challenge();
  auto start = Clock::now();
  EXPECT_EQ(guesser.Login("guess-1"), lrRefused);
  EXPECT_LT(Clock::now() - start, milliseconds(900)) << "a first attempt is answered at once";

  start = Clock::now();
  SendLogin(guesser, "guess-2");
  SendLogin(guesser, "guess-3");
  SendLogin(admin, "qopel");
  TestClient local(TestClient::LocalSocket{service.SocketPath()});
  EXPECT_EQ(local.Login("typo"), lrRefused);
  EXPECT_LT(Clock::now() - start, milliseconds(800)) << "another peer waits for nobody";

  const auto second = WaitForLoginReply(guesser, milliseconds(5000));
  ASSERT_TRUE(second);
  EXPECT_GE(Clock::now() - start, milliseconds(950));
  EXPECT_EQ(second->body[0], lrRefused);
  // Peers' connections take turns: the administrator's comes before guess-3.
  const auto admitted = WaitForLoginReply(admin, milliseconds(5000));
  ASSERT_TRUE(admitted) << "the right password is answered while the guesser goes on";
  EXPECT_EQ(admitted->body[0], lrLoggedIn);
  EXPECT_GE(Clock::now() - start, milliseconds(2900)) << "1 s, then 2 s more";
  const auto third = WaitForLoginReply(guesser, milliseconds(5000));
  ASSERT_TRUE(third) << "a login sent while another waited is answered too";
  EXPECT_EQ(third->body[0], lrRefused);
  EXPECT_EQ(Occurrences(service.Log(), "Control Server: Authorization error 127.0.0.1:"), 3u);
}

// A guess costs its wait however it is sent: on a new connection each, the answer to a
// right password comes no sooner than a refusal would.
TEST_F(ControlServer, ANewConnectionPerGuessWaitsItsTurnAllTheSame) {
  {
    TestClient first(service.ControlPort());
    EXPECT_EQ(first.Login("guess-1"), lrRefused);
  }
  const auto start = Clock::now();
  TestClient second(service.ControlPort());
  EXPECT_EQ(second.Login("qopel"), lrLoggedIn);
  EXPECT_GE(Clock::now() - start, milliseconds(900));
}

// Guesses from every address of the loopback range count as one peer's.
TEST_F(ControlServer, GuessersRotatingThroughTheLoopbackRangeAreOnePeer) {
  std::vector<std::unique_ptr<TestClient>> guessers;
  for (int i = 0; i < 12; ++i) {
    guessers.push_back(std::make_unique<TestClient>("127.0.0.1", service.ControlPort(),
                                                    "127.7." + std::to_string(i) + ".9"));
    ASSERT_TRUE(guessers.back()->Connected());
    SendLogin(*guessers.back(), "guess-" + std::to_string(i));
  }
  // Answers go at 0 s, 1 s, 3 s...: two in the first 2.5 s, however many addresses guess.
  const auto deadline = Clock::now() + milliseconds(2500);
  size_t answered = 0;
  for (auto& guesser : guessers) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    answered += WaitForLoginReply(*guesser, std::max(left, milliseconds(1))) ? 1 : 0;
  }
  EXPECT_EQ(answered, 2u);
}

// One peer holds a few places only; when every place is taken, a newcomer takes the place of
// the oldest connection that has not logged in, never that of a logged-in one.
TEST(ControlServerPlaces, AFullTableMakesRoomForANewcomer) {
  ServiceProcess service;
  service.WriteSettings("PeerConnectionLimit=300\n");
  service.Start();
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  std::vector<std::unique_ptr<TestClient>> crowd;
  for (size_t i = 1; i < TControlServer::kMaxConnections; ++i) {
    crowd.push_back(std::make_unique<TestClient>(service.ControlPort()));
    crowd.back()->Challenge();
  }
  TestClient newcomer(service.ControlPort());
  EXPECT_EQ(newcomer.Challenge().size(), kTokenLength) << "the newcomer is greeted";
  EXPECT_TRUE(crowd.front()->WaitForClose()) << "the oldest one went";
  EXPECT_TRUE(service.WaitForLog("Control Server: Too many clients, closed the oldest"));
  admin.SendData(dcGlobal, 0);
  EXPECT_TRUE(admin.WaitForData(dcGlobal)) << "the logged-in client kept its place";
}

TEST(ControlServerPlaces, OnePeerCannotHoldMoreThanItsLimit) {
  ServiceProcess service;
  service.WriteSettings("PeerConnectionLimit=4\n");
  service.Start();
  std::vector<std::unique_ptr<TestClient>> held;
  for (int i = 0; i < 6; ++i) {
    held.push_back(std::make_unique<TestClient>("127.0.0.1", service.ControlPort(),
                                                "127.9.0." + std::to_string(i + 1)));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(held[static_cast<size_t>(i)]->Challenge().size(), kTokenLength) << i;
  }
  EXPECT_TRUE(held[4]->WaitForClose());
  EXPECT_TRUE(held[5]->WaitForClose());
  EXPECT_TRUE(service.WaitForLog(
      "Control Server: 2 clients refused from loopback, over its limit of 4 connections"));
  // Another peer (here a local user) still gets in.
  TestClient local(TestClient::LocalSocket{service.SocketPath()});
  EXPECT_EQ(local.Challenge().size(), kTokenLength);
}

// A settings file that is there but cannot be read must not fall back to the built-in
// password. The service runs as an unprivileged user for this (root reads every file).
TEST(ControlServerSettings, UnreadableSettingsFileRefusesEveryLogin) {
  ServiceProcess service;
  service.WriteSettings();
  if (::geteuid() == 0) {
    const std::string folder = service.Folder();
    std::filesystem::rename(folder + "/Korvane2_srv", folder + "/Korvane2_srv.bin");
    service.InstallScript("Korvane2_srv",
                          "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                          "\"$0.bin\"\n");
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(service.SettingsPath().c_str(), 0644), 0);
  }
  service.Start();
  ASSERT_TRUE(service.Running());

  ASSERT_EQ(::chmod(service.SettingsPath().c_str(), 0), 0);
  TestClient refused(service.ControlPort());
  EXPECT_EQ(refused.Login("qopel"), lrRefused);
  EXPECT_TRUE(service.WaitForLog("cannot be read, login refused 127.0.0.1:"));

  ASSERT_EQ(::chmod(service.SettingsPath().c_str(), 0644), 0);
  TestClient admitted(service.ControlPort());
  EXPECT_EQ(admitted.Login("qopel"), lrLoggedIn);
}

// Texts from connections that have not logged in are relayed (the tray notifier needs
// that), but not without limit: the budget is the peer's, so reconnecting buys nothing. What
// is relayed has its control characters escaped.
TEST_F(ControlServer, TextsFromPeersThatHaveNotLoggedInAreLimitedAndEscaped) {
  TestClient listener(service.ControlPort());
  listener.Challenge();
  const std::string marker = "flood-text-";
  for (int connection = 0; connection < 10; ++connection) {
    TestClient flooder(service.ControlPort());
    flooder.Challenge();
    for (int i = 0; i < 20; ++i) {
      const std::string text = marker + std::to_string(connection * 20 + i) + "\x1b[2J";
      std::vector<uint8_t> body(text.begin(), text.end());
      body.push_back(0);
      flooder.SendMessage(mkText, 0, 0, body);
    }
    flooder.SendData(dcGlobal, 0);
    ASSERT_TRUE(flooder.WaitForData(dcGlobal));  // every text of it was handled
  }
  ASSERT_TRUE(service.WaitForLog("texts over the limit dropped"));
  const auto first = listener.WaitForText(marker + "0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Text(), marker + "0\\x1B[2J");
  // Let what was relayed arrive, then count it: a burst of 20, and little more.
  listener.WaitForText("no such text", milliseconds(500));
  size_t relayed = 0;
  for (const auto& m : listener.Received()) {
    relayed += m.kind == mkText && m.Text().rfind(marker, 0) == 0 ? 1 : 0;
  }
  EXPECT_GE(relayed, 20u);
  EXPECT_LT(relayed, 60u);
}

// A connection from the network that has not logged in does not hold a place for ever, even
// when it announced itself; a logged-in one and a local user's connection stay.
TEST(ControlServerIdle, ConnectionsThatHaveNotLoggedInAreClosedAfterTheTimeOut) {
  ServiceProcess service;
  service.WriteSettings("IdleTimeout=1\n");
  service.Start();
  TestClient silent(service.ControlPort());
  TestClient announced(service.ControlPort());
  TestClient admin(service.ControlPort());
  TestClient tray(TestClient::LocalSocket{service.SocketPath()});
  silent.Challenge();
  announced.Announce(2);
  tray.Announce(2);
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  EXPECT_TRUE(silent.WaitForClose(milliseconds(5000)));
  EXPECT_TRUE(announced.WaitForClose(milliseconds(5000)));
  EXPECT_TRUE(service.WaitForLog("Control Server: Idle client closed 127.0.0.1:"));
  for (TestClient* staying : {&admin, &tray}) {
    staying->SendData(dcGlobal, 0);
    EXPECT_TRUE(staying->WaitForData(dcGlobal));
  }
}

}  // namespace
}  // namespace korvane::testing
