#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gatewaymessage.h"
#include "localsmsgateway.h"
#include "loopbacksocket.h"

namespace korvane {
namespace {

// A loopback listener that stores everything each connection sent until it closed.
class LoopbackSink {
 public:
  LoopbackSink() {
    EXPECT_NE(listen_.Port(), 0);
    EXPECT_EQ(::listen(listen_.Fd(), 8), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackSink() {
    ::shutdown(listen_.Fd(), SHUT_RDWR);  // wakes the accept
    thread_.join();
  }

  int Port() const { return listen_.Port(); }
  // What the connections sent, in order; waits for `count` closed connections.
  std::vector<std::string> Received(size_t count) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (received_.size() >= count) {
          return received_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    for (;;) {
      const int connection = ::accept4(listen_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        return;
      }
      std::string bytes;
      char chunk[4096];
      for (ssize_t got; (got = ::read(connection, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<size_t>(got));
      }
      ::close(connection);
      std::lock_guard lock(mutex_);
      received_.push_back(bytes);
    }
  }

  testing::LoopbackSocket listen_{SOCK_STREAM | SOCK_CLOEXEC};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

// A loopback port on which nothing listens.
int ClosedPort() {
  LoopbackSink sink;
  return sink.Port();
}

TEST(SendToSmsGateway, SendsTheMessageAndSaysSo) {
  LoopbackSink sink;
  std::ostringstream out;
  const std::string text(kGatewayMaxText, 'a');
  EXPECT_EQ(SendToSmsGateway("127.0.0.1", sink.Port(), "12345678901234567890", text, out), 0);
  EXPECT_EQ(out.str(), "Sms sent to server OK\r\n");
  EXPECT_EQ(sink.Received(1),
            std::vector<std::string>{EncodeGatewayMessage("1234567890123456", text)});
}

TEST(SendToSmsGateway, RefusesATextAboveTheLimitWithoutConnecting) {
  LoopbackSink sink;
  std::ostringstream out;
  EXPECT_EQ(SendToSmsGateway("127.0.0.1", sink.Port(), "1", std::string(4097, 'a'), out), -1);
  EXPECT_EQ(out.str(), "Error sms message size is too long. Current 4097, MAX. 4096\r\n");
  // A connection would have been recorded; send one to be sure the sink is serving.
  std::ostringstream ignored;
  ASSERT_EQ(SendToSmsGateway("127.0.0.1", sink.Port(), "2", "x", ignored), 0);
  EXPECT_EQ(sink.Received(1), std::vector<std::string>{EncodeGatewayMessage("2", "x")});
}

TEST(SendToSmsGateway, FailsQuicklyWhenNothingListensOrTheAddressIsNoNumber) {
  const int port = ClosedPort();
  for (const std::string address : {"127.0.0.1", "localhost", "127.0.0.1.5"}) {
    std::ostringstream out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendToSmsGateway(address, port, "1", "x", out), -1) << address;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << address;
    EXPECT_EQ(out.str(),
              "Error connecting to server " + address + ":" + std::to_string(port) + "\r\n");
  }
}

TEST(SendLocalSms, SendsEveryPartAndFailsWhenAnyPartFails) {
  LoopbackSink sink;
  std::ostringstream out;
  // 156 bytes once the two degree signs are gone.
  const std::string text = "25 °C " + std::string(150, 'x') + "°C";
  ASSERT_EQ(SendLocalSms("127.0.0.1", sink.Port(), "+420", text, out), 0);
  const std::vector<std::string> expected = {
      EncodeGatewayMessage("+420", "[1/2] 25 C " + std::string(144, 'x')),
      EncodeGatewayMessage("+420", "[2/2] " + std::string(6, 'x') + "C")};
  EXPECT_EQ(sink.Received(2), expected);

  std::ostringstream failed;
  EXPECT_EQ(SendLocalSms("127.0.0.1", ClosedPort(), "+420", text, failed), -1);
  const std::string refused = "Error connecting to server 127.0.0.1:";
  EXPECT_EQ(failed.str().find(refused), 0u);
  EXPECT_NE(failed.str().find(refused, refused.size()), std::string::npos) << "second part tried";
}

// A gateway host that drops connection requests: a listener whose accept queue is full and
// never served, so the kernel drops further SYNs on the floor.
class DroppingListener {
 public:
  DroppingListener() {
    EXPECT_NE(listen_.Port(), 0);
    EXPECT_EQ(::listen(listen_.Fd(), 0), 0);
    const sockaddr_in address = testing::LoopbackAddress(listen_.Port());
    // Fill the queue: connections that the listener never accepts.
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // handshakes settle
  }
  ~DroppingListener() {
    for (const int filler : fillers_) {
      ::close(filler);
    }
  }
  int Port() const { return listen_.Port(); }

 private:
  testing::LoopbackSocket listen_{SOCK_STREAM | SOCK_CLOEXEC};
  int fillers_[2] = {-1, -1};
};

// Every part to a host that drops connections used to wait the whole time-out: after the
// first time-out the rest fails at once.
TEST(SendLocalSms, AConnectTimeOutEndsTheRestAtOnce) {
  DroppingListener gateway;
  std::ostringstream out;
  const std::string text(400, 'x');  // three parts
  const auto timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendLocalSms("127.0.0.1", gateway.Port(), "+420", text, out, timeout),
            kGatewayUnreachable);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, timeout);
  EXPECT_LT(took, 2 * timeout);
  EXPECT_EQ(out.str(),
            "Error connecting to server 127.0.0.1:" + std::to_string(gateway.Port()) + "\r\n");
}

}  // namespace
}  // namespace korvane
