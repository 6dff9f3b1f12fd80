// The control port as a peer on another machine sees it. The other machine is a network
// namespace joined to this one by a veth pair that the test makes (and removes); nothing
// leaves this machine. Needs root; skips with a message where it cannot make the pair.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "inifile.h"
#include "passwd.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

// A namespace "kvt<pid>" holding one end of a veth pair, addressed from the benchmark
// testing ranges 198.18.0.0/15 and 2001:2::/48 so that it meets no real network. Behind the
// peer lie a whole IPv4 /24 and an IPv6 /64 that it may send from, as a guesser that rotates
// its address would.
class TestNetwork {
 public:
  TestNetwork()
      : name_("kvt" + std::to_string(::getpid())),
        hostLink_(name_ + "a"),
        peerLink_(name_ + "b"),
        number_(std::to_string(::getpid() % 250 + 1)),
        subnet_("198.18." + number_) {
    const std::string in = "ip netns exec " + name_ + " ";
    const std::string hostV6 = "2001:2:0:" + number_ + "::1";
    const std::string peerV6 = "2001:2:0:" + number_ + "::2";
    made_ = Run("ip netns add " + name_) &&
            Run("ip link add " + hostLink_ + " type veth peer name " + peerLink_) &&
            Run("ip link set " + peerLink_ + " netns " + name_) &&
            Run("ip addr add " + HostAddress() + "/24 dev " + hostLink_) &&
            Run("ip -6 addr add " + hostV6 + "/64 dev " + hostLink_ + " nodad") &&
            Run("ip link set " + hostLink_ + " up") &&
            Run(in + "ip addr add " + PeerAddress() + "/24 dev " + peerLink_) &&
            Run(in + "ip -6 addr add " + peerV6 + "/64 dev " + peerLink_ + " nodad") &&
            Run(in + "ip link set " + peerLink_ + " up") && Run(in + "ip link set lo up") &&
            // The rotated ranges: routed to the peer, and its own there.
            Run("ip route add 198.19." + number_ + ".0/24 via " + PeerAddress()) &&
            Run(in + "ip route add local 198.19." + number_ + ".0/24 dev lo") &&
            Run("ip -6 route add " + RotatedV6(0) + "/64 via " + peerV6) &&
            Run(in + "ip -6 route add local " + RotatedV6(0) + "/64 dev lo") &&
            // IPv6, unlike IPv4, binds only assigned addresses unless told otherwise.
            Run(in + "sysctl -qw net.ipv6.ip_nonlocal_bind=1");
    hostV6_ = hostV6;
  }
  ~TestNetwork() {
    Run("ip link del " + hostLink_);  // removes both ends
    Run("ip netns del " + name_);
  }
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool Made() const { return made_; }
  std::string HostAddress() const { return subnet_ + ".1"; }
  std::string HostV6Address() const { return hostV6_; }
  std::string PeerAddress() const { return subnet_ + ".2"; }
  // Addresses the peer may send from: the `i`-th of its IPv4 /24 and of its IPv6 /64.
  std::string RotatedV4(int i) const { return "198.19." + number_ + "." + std::to_string(i); }
  std::string RotatedV6(int i) const {
    return "2001:2:1:" + number_ + "::" + (i == 0 ? std::string() : std::to_string(i));
  }

  // A control client inside the namespace, connected to `port` at `host` (by default the
  // host's IPv4 end) from `source` (by default the peer's own address).
  std::unique_ptr<TestClient> Connect(int port, const std::string& host = {},
                                      const std::string& source = {}) const {
    std::unique_ptr<TestClient> client;
    // A thread that enters the namespace makes its sockets there; the socket stays in it.
    std::thread([&] {
      const int ns = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
        client = std::make_unique<TestClient>(host.empty() ? HostAddress() : host, port, source);
      }
      if (ns >= 0) {
        ::close(ns);
      }
    }).join();
    return client;
  }

 private:
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string name_;
  std::string hostLink_;
  std::string peerLink_;
  std::string number_;
  std::string subnet_;
  std::string hostV6_;
  bool made_ = false;
};

class RemotePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network.Made()) {
      GTEST_SKIP() << "cannot make a network namespace with a veth pair here (needs root)";
    }
  }
  TestNetwork network;
  ServiceProcess service;
};

TEST_F(RemotePeer, AFreshServiceListensOnLoopbackOnly) {
  service.Start();
  const auto remote = network.Connect(service.ControlPort());
  ASSERT_TRUE(remote);
  EXPECT_FALSE(remote->Connected());
  TestClient local(service.ControlPort());
  EXPECT_EQ(local.Login("qopel"), lrLoggedIn);
}

TEST_F(RemotePeer, OpenedPortAdmitsRemotePeersOnlyWithAPasswordThatWasSet) {
  service.WriteSettings("ControlAddress=0.0.0.0\n");
  service.Start();
  const auto remote = network.Connect(service.ControlPort());
  ASSERT_TRUE(remote && remote->Connected());
  EXPECT_EQ(remote->Login("qopel"), lrRefused);
  EXPECT_TRUE(service.WaitForLog("Control Server: Default password refused from remote client " +
                                 network.PeerAddress() + ":"));
  {
    TestClient local(service.ControlPort());
    EXPECT_EQ(local.Login("qopel"), lrLoggedIn) << "on this machine the default still works";
  }
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected 127.0.0.1"));

  TIniFile settings(service.SettingsPath());
  ASSERT_TRUE(WritePassword(settings, PasswordKey("rack-room-7")));
  const auto admin = network.Connect(service.ControlPort());
  ASSERT_TRUE(admin && admin->Connected());
  EXPECT_EQ(admin->Login("rack-room-7"), lrLoggedIn);
}

// Sends a login answer for `password` without waiting for the reply.
void SendLogin(TestClient& client, const std::string& password) {
  const auto response = MakeResponse(client.Challenge(), PasswordKey(password));
  ASSERT_TRUE(response);
  client.SendMessage(mkLogin, 0, 0, std::vector<uint8_t>(response->begin(), response->end()));
}

// How many of `guessers` have had their answer, counting what came within `limit` more.
size_t Answered(std::vector<std::unique_ptr<TestClient>>& guessers, std::vector<bool>& answered,
                std::chrono::milliseconds limit) {
  answered.resize(guessers.size(), false);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (size_t i = 0; i < guessers.size(); ++i) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!answered[i]) {
      answered[i] = guessers[i]
                        ->WaitFor([](const Message& m) { return m.kind == mkLogin; },
                                  std::max(left, std::chrono::milliseconds(1)))
                        .has_value();
    }
  }
  return static_cast<size_t>(std::count(answered.begin(), answered.end(), true));
}

// A guesser with a whole /24 to send from is many peers, but all peers together get no more
// refusals a second than the budget; one with an IPv6 /64 is one peer.
TEST_F(RemotePeer, RotatingAddressesBuysNoMoreGuesses) {
  service.WriteSettings("ControlAddress=::\n");
  service.Start();
  {
    TIniFile settings(service.SettingsPath());
    ASSERT_TRUE(WritePassword(settings, PasswordKey("rack-room-7")));
  }
  std::vector<std::unique_ptr<TestClient>> v4;
  for (int i = 1; i <= 40; ++i) {
    v4.push_back(network.Connect(service.ControlPort(), {}, network.RotatedV4(i)));
    ASSERT_TRUE(v4.back() && v4.back()->Connected()) << network.RotatedV4(i);
    SendLogin(*v4.back(), "guess-" + std::to_string(i));
  }
  // A burst of ten, then ten a second: 25 in the first 1.5 s, all 40 in about 3 s.
  std::vector<bool> v4Answered;
  EXPECT_LE(Answered(v4, v4Answered, std::chrono::milliseconds(1500)), 26u);
  EXPECT_EQ(Answered(v4, v4Answered, std::chrono::milliseconds(5000)), 40u)
      << "none goes unanswered";
  EXPECT_TRUE(service.WaitForLog("Control Server: Authorization error " + network.RotatedV4(1)));

  std::vector<std::unique_ptr<TestClient>> v6;
  for (int i = 1; i <= 12; ++i) {
    v6.push_back(
        network.Connect(service.ControlPort(), network.HostV6Address(), network.RotatedV6(i)));
    ASSERT_TRUE(v6.back() && v6.back()->Connected()) << network.RotatedV6(i);
    SendLogin(*v6.back(), "guess-" + std::to_string(i));
  }
  // One peer: answers at 0 s and 1 s, the next at 3 s.
  std::vector<bool> v6Answered;
  EXPECT_EQ(Answered(v6, v6Answered, std::chrono::milliseconds(2500)), 2u);
  EXPECT_TRUE(service.WaitForLog("Control Server: Authorization error " + network.RotatedV6(1)));
}

}  // namespace
}  // namespace korvane::testing
