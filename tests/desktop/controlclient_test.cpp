// TControlClient against the real service process, and against a scripted peer for what
// the service itself never sends.
#include "controlclient.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlcustom.h"
#include "controlprotocol.h"
#include "frameassembler.h"
#include "messageview.h"
#include "passwd.h"
#include "serviceprocess.h"

namespace korvane::testing {
namespace {

constexpr int kWaitMs = 5000;

// Records every event of a client as one text each, in order.
struct Recorder {
  explicit Recorder(TControlClient& client) {
    client.OnLog = [this](const std::string& text) { events.push_back("log " + text); };
    client.OnIdentified = [this](const std::string& c) { events.push_back("identified " + c); };
    client.OnDisconnect = [this] { events.push_back("disconnect"); };
    client.OnError = [this] { events.push_back("error"); };
    client.OnAuthResult = [this](int32_t result, int32_t state) {
      events.push_back("auth " + std::to_string(result) + " " + std::to_string(state));
    };
    client.OnData = [this](int32_t code, int32_t value, const uint8_t*, size_t) {
      events.push_back("data " + std::to_string(code) + " " + std::to_string(value));
    };
  }
  bool Has(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  bool WaitFor(const std::string& event) const {
    return QTest::qWaitFor([&] { return Has(event); }, kWaitMs);
  }
  size_t Count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(
        events.begin(), events.end(), [&](const auto& e) { return e.rfind(prefix, 0) == 0; }));
  }
  std::vector<std::string> events;
};

std::string Peer(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

class ControlClientService : public ::testing::Test {
 protected:
  void SetUp() override {
    service.Start();
    client.SetPort(service.ControlPort());
  }
  ServiceProcess service;
  TControlClient client;
  Recorder recorder{client};
};

TEST_F(ControlClientService, ConnectsIdentifiesTheServiceAndReceivesTheRuleList) {
  client.Connect();
  ASSERT_TRUE(
      recorder.WaitFor("data " + std::to_string(dcSyncState) + " " + std::to_string(csSynced)));
  const std::string peer = Peer(service.ControlPort());
  const std::vector<std::string> opening(recorder.events.begin(), recorder.events.begin() + 4);
  ASSERT_EQ(opening[0], "log Control Client: Connecting... " + peer);
  EXPECT_EQ(opening[1], "log Control Client: Connect successfull " + peer);
  EXPECT_EQ(opening[2], "identified " + client.Challenge());
  EXPECT_EQ(opening[3], "log Control Client: Detected server version 3.1.1");
  EXPECT_EQ(client.Challenge().size(), 12u);
  // The rule list came, so the client announced its type.
  EXPECT_TRUE(
      recorder.Has("data " + std::to_string(dcSyncState) + " " + std::to_string(csSyncing)));
}

TEST_F(ControlClientService, LoginResultsReachTheOwner) {
  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 1; }, kWaitMs));
  EXPECT_TRUE(client.Login("wrong"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("auth 1 ") == 1; }, kWaitMs));

  TControlClient other;
  other.SetPort(service.ControlPort());
  Recorder otherRecorder(other);
  other.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return otherRecorder.Count("identified") == 1; }, kWaitMs));
  EXPECT_TRUE(other.Login("qopel"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return otherRecorder.Count("auth 0 ") == 1; }, kWaitMs));
  EXPECT_TRUE(otherRecorder.Has("auth 0 4"));

  // One client at a time: the first one is told that another one is logged in.
  EXPECT_TRUE(client.Login("qopel"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("auth 2 ") == 1; }, kWaitMs));
}

TEST_F(ControlClientService, TextsGoToEveryConnectionTheSenderIncluded) {
  TControlClient other;
  other.SetPort(service.ControlPort());
  Recorder otherRecorder(other);
  client.Connect();
  other.Connect();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return recorder.Count("identified") == 1 && otherRecorder.Count("identified") == 1; },
      kWaitMs));
  EXPECT_GT(client.SendText("Playing sound failed: bell.wav"), 0);
  EXPECT_TRUE(recorder.WaitFor("log Playing sound failed: bell.wav"));
  EXPECT_TRUE(otherRecorder.WaitFor("log Playing sound failed: bell.wav"));
}

TEST_F(ControlClientService, DisconnectReportsOnceAndTheClientConnectsAgain) {
  EXPECT_TRUE(client.Disconnect()) << "a closed client";
  EXPECT_TRUE(recorder.events.empty()) << "no event for a closed client";

  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 1; }, kWaitMs));
  const std::string first = client.Challenge();
  EXPECT_FALSE(client.Disconnect());
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_TRUE(recorder.Has("log Control Client: Disconnect " + Peer(service.ControlPort())));
  EXPECT_LT(client.SendText("nobody hears this"), 0) << "nothing is sent while disconnected";
  EXPECT_FALSE(client.Login("qopel")) << "the old challenge answers nothing";

  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 2; }, kWaitMs));
  EXPECT_NE(client.Challenge(), first);
  EXPECT_TRUE(client.Login("qopel"));
  EXPECT_TRUE(recorder.WaitFor("auth 0 4"));
  EXPECT_EQ(recorder.Count("disconnect"), 1u);
}

TEST_F(ControlClientService, ServiceStoppingIsADisconnectNotAnError) {
  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 1; }, kWaitMs));
  service.Stop();
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_FALSE(recorder.Has("error"));
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ControlClientService, WorksWithNoEventsAssigned) {
  TControlClient bare;
  bare.SetPort(service.ControlPort());
  bare.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bare.Challenge().size() == 12; }, kWaitMs));
  EXPECT_TRUE(bare.Login("qopel"));
  // The socket writes from the event loop, so the test waits in it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return service.Log().find("Control Server: Authorize successfull 127.0.0.1:") !=
               std::string::npos;
      },
      kWaitMs));
  EXPECT_FALSE(bare.Disconnect());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bare.IsConnected(); }, kWaitMs));
}

TEST(ControlClient, RefusedConnectionIsAnErrorEventWithoutDisconnect) {
  TControlClient client;
  Recorder recorder(client);
  const int port = FreePort();
  client.SetPort(port);
  client.Connect();
  ASSERT_TRUE(recorder.WaitFor("error"));
  EXPECT_TRUE(recorder.Has("log Control Client: Connect error " + Peer(port)));
  EXPECT_FALSE(recorder.Has("disconnect"));
  EXPECT_TRUE(client.Disconnect()) << "nothing is open after a refused connection";
}

TEST(ControlClient, UnusableAddressOrPortIsAConnectException) {
  struct Case {
    const char* address;
    int port;
  };
  for (const Case& c : {Case{"", 1233}, Case{"127.0.0.1", 0}, Case{"127.0.0.1", 70000}}) {
    TControlClient client;
    Recorder recorder(client);
    client.SetAddress(c.address);
    client.SetPort(c.port);
    client.Connect();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"log Control Client: Connect exception"})
        << "'" << c.address << "':" << c.port;
  }
}

TEST(ControlClient, LoginBeforeAnyChallengeSendsNothing) {
  TControlClient client;
  Recorder recorder(client);
  EXPECT_FALSE(client.Login("qopel"));
  EXPECT_EQ(recorder.events,
            std::vector<std::string>{"log Control Client: Autorization hash failed"});
}

// A peer that plays the service's part from a script.
class ScriptedPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    client.SetPort(server.serverPort());
    client.Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
    peer.reset(server.nextPendingConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected(); }, kWaitMs));
  }

  void Send(uint16_t kind, const std::string& body, int32_t code = 0, int32_t value = 0) {
    const auto message = TControlCustom::Message(kind, code, value, body.data(), body.size());
    const auto frame = TControlCustom::Frame(message.data(), message.size());
    peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  }

  // Messages the client sent, as "kind:body".
  std::vector<std::string> Received() {
    const QByteArray bytes = peer->readAll();
    frames.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<size_t>(bytes.size()),
                [this](const uint8_t* payload, size_t length) {
                  TMessageView view;
                  ASSERT_TRUE(TMessageView::Parse(payload, length, view));
                  received.push_back(
                      std::to_string(view.Kind) + ":" +
                      std::string(reinterpret_cast<const char*>(view.Body), view.BodyLength));
                });
    return received;
  }

  QTcpServer server;
  std::unique_ptr<QTcpSocket> peer;
  TControlClient client;
  Recorder recorder{client};
  TFrameAssembler frames;
  std::vector<std::string> received;
};

TEST_F(ScriptedPeer, BadChallengeIsNotAnsweredAndASecondChallengeReplacesTheFirst) {
  Send(mkChallenge, "not-a-token!");
  ASSERT_TRUE(recorder.WaitFor("log Control Client: Server identification failed"));
  EXPECT_EQ(recorder.Count("identified"), 0u);

  const std::string first = MakeChallenge(3, 1, 1);
  const std::string second = MakeChallenge(4, 0, 2);
  Send(mkChallenge, first);
  Send(mkChallenge, second);
  ASSERT_TRUE(recorder.WaitFor("log Control Client: Detected server version 4.0.2"));
  EXPECT_TRUE(recorder.Has("identified " + first));
  EXPECT_TRUE(recorder.Has("identified " + second));
  EXPECT_EQ(client.Challenge(), second);

  ASSERT_TRUE(client.Login("qopel"));
  const std::string response = *MakeResponse(second, PasswordKey("qopel"));
  const std::string type(1, '\1');
  // Nothing went out for the bad challenge: one client type per valid one, then the login.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Received().size() == 3; }, kWaitMs));
  EXPECT_EQ(received, (std::vector<std::string>{"4:" + type, "4:" + type, "2:" + response}));
}

TEST_F(ScriptedPeer, MessagesBecomeEvents) {
  const std::string loginReply("\2\0\0\0\4\0\0\0", 8);
  Send(mkLogin, loginReply);
  Send(mkData, "", dcPingState, 3);
  Send(mkText, std::string("Rule A: Condition is valid\0", 27));
  Send(mkLogin, std::string("\1\0\0\0", 4));  // too short to carry a state
  ASSERT_TRUE(recorder.WaitFor("auth 1 -1"));
  EXPECT_TRUE(recorder.Has("auth 2 4"));
  EXPECT_TRUE(recorder.Has("data 15 3"));
  EXPECT_TRUE(recorder.Has("log Rule A: Condition is valid"));
}

TEST_F(ScriptedPeer, BrokenFrameClosesTheConnection) {
  Send(mkData, "", dcPingState, 2);
  peer->write("X\x0c\x00\x00", 4);
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_TRUE(recorder.Has("data 15 2")) << "the good frame before the error was handled";
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ScriptedPeer, HandlerThatDisconnectsStopsTheRestOfTheRead) {
  client.OnData = [this](int32_t, int32_t value, const uint8_t*, size_t) {
    recorder.events.push_back("data " + std::to_string(value));
    client.Disconnect();
  };
  // Both frames arrive in one read; the second must not be handled after the disconnect.
  const auto one = TControlCustom::Message(mkData, dcPingState, 1, nullptr, 0);
  const auto two = TControlCustom::Message(mkData, dcPingState, 2, nullptr, 0);
  auto bytes = TControlCustom::Frame(one.data(), one.size());
  const auto second = TControlCustom::Frame(two.data(), two.size());
  bytes.insert(bytes.end(), second.begin(), second.end());
  peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_TRUE(recorder.Has("data 1"));
  EXPECT_FALSE(recorder.Has("data 2"));
}

}  // namespace
}  // namespace korvane::testing
