// The control port as a peer on another machine sees it. The other machine is a network
// namespace joined to this one by a veth pair that the test makes (and removes); nothing
// leaves this machine. Needs root; skips with a message where it cannot make the pair.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "inifile.h"
#include "passwd.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

// A namespace "kvt<pid>" holding one end of a veth pair, addressed from the benchmark
// testing range 198.18.0.0/15 so that it meets no real network.
class TestNetwork {
 public:
  TestNetwork()
      : name_("kvt" + std::to_string(::getpid())),
        hostLink_(name_ + "a"),
        peerLink_(name_ + "b"),
        subnet_("198.18." + std::to_string(::getpid() % 250 + 1)) {
    const std::string in = "ip netns exec " + name_ + " ";
    made_ = Run("ip netns add " + name_) &&
            Run("ip link add " + hostLink_ + " type veth peer name " + peerLink_) &&
            Run("ip link set " + peerLink_ + " netns " + name_) &&
            Run("ip addr add " + HostAddress() + "/24 dev " + hostLink_) &&
            Run("ip link set " + hostLink_ + " up") &&
            Run(in + "ip addr add " + PeerAddress() + "/24 dev " + peerLink_) &&
            Run(in + "ip link set " + peerLink_ + " up") && Run(in + "ip link set lo up");
  }
  ~TestNetwork() {
    Run("ip link del " + hostLink_);  // removes both ends
    Run("ip netns del " + name_);
  }
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool Made() const { return made_; }
  std::string HostAddress() const { return subnet_ + ".1"; }
  std::string PeerAddress() const { return subnet_ + ".2"; }

  // A control client inside the namespace, connected to `port` on the host's end.
  std::unique_ptr<TestClient> Connect(int port) const {
    std::unique_ptr<TestClient> client;
    // A thread that enters the namespace makes its sockets there; the socket stays in it.
    std::thread([&] {
      const int ns = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
        client = std::make_unique<TestClient>(HostAddress(), port);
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
  std::string subnet_;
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

}  // namespace
}  // namespace korvane::testing
