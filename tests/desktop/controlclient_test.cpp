// TControlClient against the real service process, and against a scripted peer for what
// the service itself never sends.
#include "controlclient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkInterface>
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
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testuser.h"

namespace korvane::testing {
namespace {

// Upper bound for each wait: qWaitFor keeps the event loop running until its condition holds or
// this many milliseconds have passed.
constexpr int kWaitMs = 5000;

// Records every event of a client as one text each, in order.
struct Recorder {
  // The handlers capture this, so a Recorder must stay alive as long as its client can still raise
  // events.
  explicit Recorder(TControlClient& client) {
    client.OnLog = [this](const std::string& text) { events.push_back("log " + text); };
    client.OnIdentified = [this](const std::string& c) { events.push_back("identified " + c); };
    client.OnDisconnect = [this] { events.push_back("disconnect"); };
    client.OnError = [this] { events.push_back("error"); };
    client.OnAuthResult = [this](int32_t result, int32_t state) {
      events.push_back("auth " + std::to_string(result) + " " + std::to_string(state));
    };
    // Only the code and value of a data event are kept; the payload pointer and length are
    // ignored.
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
  // rfind(prefix, 0) == 0 is a starts-with test, so Count("auth 1 ") matches result 1 with any
  // state.
  size_t Count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(
        events.begin(), events.end(), [&](const auto& e) { return e.rfind(prefix, 0) == 0; }));
  }
  std::vector<std::string> events;
};

// The service on this machine: the client takes its local socket.
class ControlClientService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service has to be running before its port and socket path can be handed to the client;
    // Connect() without a target then uses that socket path, as the expected log lines show.
    service.Start();
    client.SetPort(service.ControlPort());
    client.SetSocketPath(QString::fromStdString(service.SocketPath()));
  }
  std::string Peer() const { return service.SocketPath(); }
  ServiceProcess service;
  TControlClient client;
  // Declared after client, so it is constructed after the client and can hook the client's events
  // in its initializer.
  Recorder recorder{client};
};

TEST_F(ControlClientService, ConnectsIdentifiesTheServiceAndReceivesTheRuleList) {
  client.Connect();
  // Waiting for csSynced makes sure the opening events have all arrived before the first four are
  // compared, in the order the client raised them.
  ASSERT_TRUE(
      recorder.WaitFor("data " + std::to_string(dcSyncState) + " " + std::to_string(csSynced)));
  const std::string peer = Peer();
  const std::vector<std::string> opening(recorder.events.begin(), recorder.events.begin() + 4);
  ASSERT_EQ(opening[0], "log Control Client: Connecting... " + peer);
  EXPECT_EQ(opening[1], "log Control Client: Connect successfull " + peer);
  // The identified event carries the same challenge the client keeps, which is 12 characters long.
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
  // Login returns true once a response has been sent, whatever the service decides; the verdict
  // comes later as an auth event, here result 1 for the wrong password.
  EXPECT_TRUE(client.Login("wrong"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("auth 1 ") == 1; }, kWaitMs));

  TControlClient other;
  other.SetSocketPath(QString::fromStdString(service.SocketPath()));
  Recorder otherRecorder(other);
  other.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return otherRecorder.Count("identified") == 1; }, kWaitMs));
  EXPECT_TRUE(other.Login("qopel"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return otherRecorder.Count("auth 0 ") == 1; }, kWaitMs));
  // The correct password gives result 0, and state 4 comes with it.
  EXPECT_TRUE(otherRecorder.Has("auth 0 4"));

  // One client at a time: the first one is told that another one is logged in.
  EXPECT_TRUE(client.Login("qopel"));
  // The first client now gets result 2 for the right password while the other one is logged in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("auth 2 ") == 1; }, kWaitMs));
}

TEST_F(ControlClientService, TextsGoToEveryConnectionTheSenderIncluded) {
  TControlClient other;
  other.SetSocketPath(QString::fromStdString(service.SocketPath()));
  Recorder otherRecorder(other);
  client.Connect();
  other.Connect();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return recorder.Count("identified") == 1 && otherRecorder.Count("identified") == 1; },
      kWaitMs));
  // SendText returns a positive number when the text goes out and a negative one when there is no
  // connection, as the disconnect test shows.
  EXPECT_GT(client.SendText("Playing sound failed: bell.wav"), 0);
  // The sender gets its own text back as a log event, just like the other connection.
  EXPECT_TRUE(recorder.WaitFor("log Playing sound failed: bell.wav"));
  EXPECT_TRUE(otherRecorder.WaitFor("log Playing sound failed: bell.wav"));
}

TEST_F(ControlClientService, DisconnectReportsOnceAndTheClientConnectsAgain) {
  // Disconnect returns true when nothing was open and false when it closed a connection, as the
  // later calls show.
  EXPECT_TRUE(client.Disconnect()) << "a closed client";
  EXPECT_TRUE(recorder.events.empty()) << "no event for a closed client";

  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 1; }, kWaitMs));
  const std::string first = client.Challenge();
  EXPECT_FALSE(client.Disconnect());
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_TRUE(recorder.Has("log Control Client: Disconnect " + Peer()));
  EXPECT_LT(client.SendText("nobody hears this"), 0) << "nothing is sent while disconnected";
  // Login fails once disconnected, although a challenge had been received on the connection that
  // was closed.
  EXPECT_FALSE(client.Login("qopel")) << "the old challenge answers nothing";

  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 2; }, kWaitMs));
  // The new connection brings a challenge that differs from the first.
  EXPECT_NE(client.Challenge(), first);
  EXPECT_TRUE(client.Login("qopel"));
  EXPECT_TRUE(recorder.WaitFor("auth 0 4"));
  // Only the explicit disconnect raised the event; connecting again did not add one.
  EXPECT_EQ(recorder.Count("disconnect"), 1u);
}

TEST_F(ControlClientService, ServiceStoppingIsADisconnectNotAnError) {
  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count("identified") == 1; }, kWaitMs));
  // Stopping the service closes the connection from its side; the client reports this as a
  // disconnect and raises no error event.
  service.Stop();
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_FALSE(recorder.Has("error"));
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ControlClientService, WorksWithNoEventsAssigned) {
  TControlClient bare;
  // No handler is assigned, so the client has to work without calling any. The explicit TCP target
  // bypasses the socket path.
  bare.Connect(TControlTarget::Tcp("127.0.0.1", service.ControlPort()));
  // With no identified event to wait on, the test polls Challenge until the 12-character challenge
  // is there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bare.Challenge().size() == 12; }, kWaitMs));
  EXPECT_TRUE(bare.Login("qopel"));
  // The socket writes from the event loop, so the test waits in it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The service's own log is the only evidence left that the login reached it, since no
        // client event is recorded.
        return service.Log().find("Control Server: Authorize successfull 127.0.0.1:") !=
               std::string::npos;
      },
      kWaitMs));
  EXPECT_FALSE(bare.Disconnect());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bare.IsConnected(); }, kWaitMs));
}

TEST(ControlClient, RefusedConnectionIsAnErrorEventWithoutDisconnect) {
  const int port = FreePort();
  ScratchFolder folder;
  // One TCP and one local target, each with nothing listening, since the socket file is never
  // created, so both connections are refused.
  for (const TControlTarget& target :
       {TControlTarget::Tcp("127.0.0.1", port),
        TControlTarget::Local(QString::fromStdString(folder.File("nothing.sock")))}) {
    TControlClient client;
    Recorder recorder(client);
    client.Connect(target);
    // A refused connection raises error and logs the target's text, but never disconnect, because
    // no connection was ever made.
    ASSERT_TRUE(recorder.WaitFor("error")) << target.Text();
    EXPECT_TRUE(recorder.Has("log Control Client: Connect error " + target.Text()));
    EXPECT_FALSE(recorder.Has("disconnect"));
    EXPECT_TRUE(client.Disconnect()) << "nothing is open after a refused connection";
  }
}

TEST(ControlClient, UnusableAddressOrPortIsAConnectException) {
  // An empty host, port 0 and port 70000, which is above 65535, fail before any attempt is made:
  // the only event is the exception log, with no error event.
  for (const TControlTarget& target :
       {TControlTarget::Tcp("", 1233), TControlTarget::Tcp("198.18.0.1", 0),
        TControlTarget::Tcp("198.18.0.1", 70000)}) {
    TControlClient client;
    Recorder recorder(client);
    client.Connect(target);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"log Control Client: Connect exception"})
        << target.Text();
  }
}

// The service on this machine is reached on its local socket only: a program that holds
// its TCP port cannot pass for it there.
TEST(ControlClient, AddressesOfThisMachineGoToTheLocalSocket) {
  // Every target judged local is replaced by this socket path, and its Text becomes the path;
  // remote targets keep host:port.
  const QString socket = QStringLiteral("/run/korvane/Korvane2_srv.sock");
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},   {"127.45.6.7", true},       {"::1", true},
      {"localhost", true},   {"::ffff:127.0.0.1", true}, {"0.0.0.0", true},
      {"198.18.0.1", false}, {"box.example.org", false}, {"2001:db8::1", false},
  };
  for (const auto& c : cases) {
    const TControlTarget target = TControlTarget::For(c.address, 1233, socket);
    EXPECT_EQ(target.IsLocal(), c.local) << c.address;
    EXPECT_EQ(target.Text(), c.local ? socket.toStdString() : c.address + std::string(":1233"));
  }
  // Every address of this host's own interfaces also counts as local, not just loopback.
  for (const QHostAddress& own : QNetworkInterface::allAddresses()) {
    EXPECT_TRUE(TControlTarget::For(own.toString(), 1233, socket).IsLocal())
        << own.toString().toStdString();
  }
}

TEST(ControlClient, LoginBeforeAnyChallengeSendsNothing) {
  TControlClient client;
  Recorder recorder(client);
  // With no challenge received there is nothing to hash, so Login logs the failure and sends
  // nothing.
  EXPECT_FALSE(client.Login("qopel"));
  EXPECT_EQ(recorder.events,
            std::vector<std::string>{"log Control Client: Autorization hash failed"});
}

// The service is down and its folder lets anyone in: another user's program that holds the
// socket path is not taken for the service, and nothing it sends is handled.
TEST(ControlClientLocal, APeerOfAnotherUserThanTheFoldersIsNotTheService) {
  // Only root can run code as the test user, so the test is skipped without it.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to listen as another user";
  }
  TestUser stranger;
  ASSERT_TRUE(stranger.Made());
  ScratchFolder folder;
  // Mode 01777 lets any user create the socket in the folder, while the folder stays owned by
  // root, the uid the client expects the socket's holder to have.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 01777), 0);
  const QString path = QString::fromStdString(folder.File("Korvane2_srv.sock"));
  QLocalServer fake;
  // The fake listens as the stranger, so the socket it holds belongs to that user.
  ASSERT_TRUE(stranger.As([&] { return fake.listen(path); }));
  QObject::connect(&fake, &QLocalServer::newConnection, [&] {
    QLocalSocket* peer = fake.nextPendingConnection();
    // On connect, the fake at once writes a valid challenge and a data message, and neither may be
    // handled.
    for (const auto& message :
         {TControlCustom::Message(mkChallenge, 0, 0, MakeChallenge(3, 1, 1).data(), 12),
          TControlCustom::Message(mkData, dcPingState, 3, nullptr, 0)}) {
      const auto frame = TControlCustom::Frame(message.data(), message.size());
      peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    }
  });
  TControlClient client;
  Recorder recorder(client);
  client.Connect(TControlTarget::Local(path));
  ASSERT_TRUE(recorder.WaitFor("error"));
  // The client rejects the peer once connected: it raises an error event and logs a line naming
  // the holder's name and uid against root.
  EXPECT_TRUE(recorder.Has("log Control Client: Service not verified at " + path.toStdString() +
                           ": it is held by " + stranger.Name() + " (uid " +
                           std::to_string(stranger.Uid()) + "), not by root (uid 0)"));
  // Gives the fake's frames 200 ms to arrive, so any late handling would show up in the counts
  // below.
  QTest::qWait(200);
  EXPECT_EQ(recorder.Count("identified"), 0u);
  EXPECT_EQ(recorder.Count("data"), 0u);
  EXPECT_FALSE(recorder.Has("disconnect"));
  EXPECT_FALSE(client.IsConnected());
}

// A peer that plays the service's part from a script.
class ScriptedPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // TCP, as to a service on another machine, where no peer can be checked.
    client.Connect(TControlTarget::Tcp("127.0.0.1", server.serverPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs));
    // peer is the server side of the client's one connection; the tests write to it and read from
    // it.
    peer.reset(server.nextPendingConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected(); }, kWaitMs));
  }

  // Builds a message from kind, code and value, frames it and writes it on the peer socket; the
  // client sees it only once the event loop runs.
  void Send(uint16_t kind, const std::string& body, int32_t code = 0, int32_t value = 0) {
    const auto message = TControlCustom::Message(kind, code, value, body.data(), body.size());
    const auto frame = TControlCustom::Frame(message.data(), message.size());
    peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  }

  // Messages the client sent, as "kind:body".
  std::vector<std::string> Received() {
    // frames and received are members, so the bytes and messages build up across calls, and the
    // returned list holds every message so far.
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
  // A 12-byte body that is no valid challenge: it gives only a failure log, with no identified
  // event and no reply.
  Send(mkChallenge, "not-a-token!");
  ASSERT_TRUE(recorder.WaitFor("log Control Client: Server identification failed"));
  EXPECT_EQ(recorder.Count("identified"), 0u);

  const std::string first = MakeChallenge(3, 1, 1);
  const std::string second = MakeChallenge(4, 0, 2);
  Send(mkChallenge, first);
  // Both challenges are valid; the second replaces the first, so the detected version and
  // Challenge follow the second.
  Send(mkChallenge, second);
  ASSERT_TRUE(recorder.WaitFor("log Control Client: Detected server version 4.0.2"));
  EXPECT_TRUE(recorder.Has("identified " + first));
  EXPECT_TRUE(recorder.Has("identified " + second));
  EXPECT_EQ(client.Challenge(), second);

  ASSERT_TRUE(client.Login("qopel"));
  // The expected login body is built from the second challenge, so a match proves that the client
  // answered the replacing one.
  const std::string response = *MakeResponse(second, PasswordKey("qopel"));
  const std::string type(1, '\1');
  // Nothing went out for the bad challenge: one client type per valid one, then the login.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Received().size() == 3; }, kWaitMs));
  // Messages are compared as kind:body, so 4 is the kind of each client-type message and 2 the
  // kind of the login.
  EXPECT_EQ(received, (std::vector<std::string>{"4:" + type, "4:" + type, "2:" + response}));
}

// Nothing a peer sends counts before it has identified itself as the service.
TEST_F(ScriptedPeer, NothingIsHandledBeforeAValidChallenge) {
  // Data, text and login messages, a bad challenge, and more data all come before any valid
  // challenge, and every one of them must be dropped.
  Send(mkData, "", dcPingState, 3);
  Send(mkText, std::string("forged line\0", 12));
  Send(mkLogin, std::string("\0\0\0\0\4\0\0\0", 8));
  Send(mkChallenge, "not-a-token!");
  Send(mkData, "", dcPingState, 2);
  ASSERT_TRUE(recorder.WaitFor("log Control Client: Server identification failed"));
  Send(mkChallenge, MakeChallenge(3, 1, 1));
  Send(mkData, "", dcPingState, 1);
  // 15 is dcPingState's code, and 1 is the value of the only data message sent after the valid
  // challenge.
  ASSERT_TRUE(recorder.WaitFor("data 15 1"));
  EXPECT_EQ(recorder.Count("data"), 1u);
  EXPECT_EQ(recorder.Count("auth"), 0u);
  EXPECT_FALSE(recorder.Has("log forged line"));
}

TEST_F(ScriptedPeer, MessagesBecomeEvents) {
  Send(mkChallenge, MakeChallenge(3, 1, 1));
  // A login reply holds the result and the state as two little-endian 32-bit integers, here 2 and
  // 4, which give "auth 2 4".
  const std::string loginReply("\2\0\0\0\4\0\0\0", 8);
  Send(mkLogin, loginReply);
  Send(mkData, "", dcPingState, 3);
  Send(mkText, std::string("Rule A: Condition is valid\0", 27));
  Send(mkLogin, std::string("\1\0\0\0", 4));  // too short to carry a state
  // A four-byte reply has a result but no state, and the missing state is reported as -1.
  ASSERT_TRUE(recorder.WaitFor("auth 1 -1"));
  EXPECT_TRUE(recorder.Has("auth 2 4"));
  EXPECT_TRUE(recorder.Has("data 15 3"));
  EXPECT_TRUE(recorder.Has("log Rule A: Condition is valid"));
}

TEST_F(ScriptedPeer, BrokenFrameClosesTheConnection) {
  Send(mkChallenge, MakeChallenge(3, 1, 1));
  Send(mkData, "", dcPingState, 2);
  // Bytes that form no valid frame follow the good ones; the data frame before them is still
  // handled.
  peer->write("X\x0c\x00\x00", 4);
  ASSERT_TRUE(recorder.WaitFor("disconnect"));
  EXPECT_TRUE(recorder.Has("data 15 2")) << "the good frame before the error was handled";
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(ScriptedPeer, HandlerThatDisconnectsStopsTheRestOfTheRead) {
  // Replaces the Recorder's handler and disconnects from inside the event, while the client is
  // still working through the bytes it read.
  client.OnData = [this](int32_t, int32_t value, const uint8_t*, size_t) {
    recorder.events.push_back("data " + std::to_string(value));
    client.Disconnect();
  };
  // Both frames arrive in one read; the second must not be handled after the disconnect.
  Send(mkChallenge, MakeChallenge(3, 1, 1));
  ASSERT_TRUE(recorder.WaitFor("log Control Client: Detected server version 3.1.1"));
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
