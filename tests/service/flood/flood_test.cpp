// The real service under floods that outside peers can make: a million traps, and control
// connections that never read what the service sends them. Memory must stay bounded and
// the service must go on answering. Heavy: ctest label "flood".
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../records.h"
#include "alertcondition.h"
#include "controlcustom.h"
#include "eventually.h"
#include "floodsupport.h"
#include "frameassembler.h"
#include "messageview.h"
#include "passwd.h"
#include "rule.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Resident memory of process `pid` in KiB, from /proc; 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long kib = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) {
      return kib;
    }
  }
  return 0;
}

class Flood : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB before it
    // is used again, which would look like growth here. The service (a child) gets a small
    // one; without the sanitizer the option is not read at all.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string small = std::string(options != nullptr ? options : "") +
                              (options != nullptr && *options != '\0' ? ":" : "") +
                              "quarantine_size_mb=4";
    ::setenv("ASAN_OPTIONS", small.c_str(), 1);
    // All the peers here come from this machine's loopback: one peer, allowed them all.
    service.WriteSettings("PeerConnectionLimit=256\n");
    service.Start();
    pid_ = ServicePid(service);
    ASSERT_GT(pid_, 0);
  }

  // Samples the service's memory; the largest sample is kept.
  long Sample() {
    const long now = ResidentKiB(pid_);
    peakKiB_ = std::max(peakKiB_, now);
    return now;
  }

  ServiceProcess service;
  pid_t pid_ = -1;
  long peakKiB_ = 0;
};

// A million traps as fast as one socket sends them, with rules that make each trap work for
// the engine: what the engine cannot take in time is dropped, counted and reported.
TEST_F(Flood, AMillionTrapsLeaveMemoryBoundedAndAreCountedWhenDropped) {
  auto admin = std::make_unique<TestClient>(service.ControlPort());
  ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  for (int i = 0; i < 2; ++i) {
    TRule rule(nullptr);
    rule.Name = "Hot " + std::to_string(i);
    static_cast<TAlertCondition&>(rule.Condition()).SensName = "temp*";
    admin->SendData(dcRuleAdd, 0, Encode(rule));
    ASSERT_TRUE(admin->WaitForData(dcRuleAdd));
  }
  admin.reset();  // nobody reads what the rules send
  const long before = Sample();

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(service.TrapPort()));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<uint8_t> packet = SensorTrap(415);
  // Beyond this the service's memory is plainly unbounded: the flood stops and fails.
  const long limitKiB = before + 256 * 1024;
  const auto start = Clock::now();
  int sent = 0;
  for (; sent < 1'000'000 && Clock::now() - start < 40s; ++sent) {
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target);
    if (sent % 5000 == 0 && Sample() > limitKiB) {
      break;
    }
  }
  ::close(fd);
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The queue the engine still holds drains; memory is sampled while it does.
  const bool answering = Eventually(
      [&] {
        Sample();
        TestClient probe(service.ControlPort());
        probe.Challenge();
        probe.SendData(dcGlobal, 0);
        return probe.WaitForData(dcGlobal, 1000ms).has_value();
      },
      150s);
  const long after = Sample();
  std::printf("[ flood    ] %d traps in %.1f s; service RSS %ld KiB before, %ld peak, %ld after\n",
              sent, seconds, before, peakKiB_, after);
  EXPECT_TRUE(answering) << "the service answers once the queue drained";
  // A full queue holds some 70 MiB here (sanitizer build); the old unbounded queue took
  // 150 MiB and more from this flood.
  EXPECT_LT(peakKiB_ - before, 110 * 1024) << "KiB grown";
  // The flood fills several logs: the summary lines may lie in rotated ones.
  EXPECT_TRUE(Eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator(service.Folder())) {
      const std::string name = entry.path().filename();
      if (name.starts_with("Korvane2_srv") && name.ends_with(".log") &&
          ReadText(entry.path()).find(" traps dropped, receiver overloaded") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
}

// Raw control connection for the tests below: logs in or announces, then either reads and
// discards everything or never reads at all.
class RawPeer {
 public:
  RawPeer(int port, int receiveBuffer) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ReadChallenge();
  }
  ~RawPeer() { ::close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool Connected() const { return connected_; }

  void Send(uint16_t kind, const void* body, size_t length) {
    const auto message = TControlCustom::Message(kind, 0, 0, body, length);
    const auto frame = TControlCustom::Frame(message.data(), message.size());
    for (size_t at = 0; at < frame.size();) {
      Drain();
      const ssize_t n =
          ::send(fd_, frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        at += static_cast<size_t>(n);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return;
      }
    }
  }

  // Answers the challenge with `password`; the login result.
  int Login(const std::string& password) {
    const auto response = MakeResponse(challenge_, PasswordKey(password));
    Send(mkLogin, response->data(), response->size());
    const auto deadline = Clock::now() + 5s;
    while (loginResult_ < 0 && Clock::now() < deadline) {
      Drain();
    }
    return loginResult_;
  }

  // Reads and forgets whatever has arrived.
  void Drain() {
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      Feed(buffer, static_cast<size_t>(n));
    }
  }

 private:
  bool ReadChallenge() {
    uint8_t buffer[4096];
    const auto deadline = Clock::now() + 5s;
    while (challenge_.empty() && Clock::now() < deadline) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        return false;
      }
      Feed(buffer, static_cast<size_t>(n));
    }
    return !challenge_.empty();
  }

  void Feed(const uint8_t* data, size_t length) {
    frames_.Feed(data, length, [this](const uint8_t* payload, size_t n) {
      TMessageView view;
      if (!TMessageView::Parse(payload, n, view)) {
        return;
      }
      if (view.Kind == mkChallenge) {
        challenge_.assign(reinterpret_cast<const char*>(view.Body), view.BodyLength);
      } else if (view.Kind == mkLogin && view.BodyLength >= 4) {
        loginResult_ = view.Body[0];
      }
    });
  }

  int fd_;
  bool connected_ = false;
  std::string challenge_;
  int loginResult_ = -1;
  TFrameAssembler frames_;
};

// Connections that announce themselves and never read: what waits for all of them together
// has a budget, and the slowest that has not logged in goes first.
TEST_F(Flood, SlowReadersShareABudgetAndTheSlowestGoesFirst) {
  std::vector<std::unique_ptr<RawPeer>> readers;
  for (int i = 0; i < 30; ++i) {
    readers.push_back(std::make_unique<RawPeer>(service.ControlPort(), 4096));
    ASSERT_TRUE(readers.back()->Connected());
    const uint8_t tray = 2;
    readers.back()->Send(mkClientType, &tray, 1);
  }
  RawPeer admin(service.ControlPort(), 0);
  ASSERT_TRUE(admin.Connected());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  const long before = Sample();

  std::string text(50'000, 'x');
  for (int i = 0; i < 400; ++i) {
    admin.Send(mkText, text.c_str(), text.size() + 1);
    if (i % 20 == 0) {
      Sample();
    }
  }
  ASSERT_TRUE(service.WaitForLog("Control Server: Slow client closed", 20s));
  Sample();
  std::printf("[ flood    ] service RSS %ld KiB before, %ld peak\n", before, peakKiB_);
  EXPECT_LT(peakKiB_ - before, 160 * 1024) << "KiB grown (budget 64 MiB)";
  // The logged-in client is never the one dropped, and the service still answers it.
  admin.Drain();
  TestClient probe(service.ControlPort());
  probe.Challenge();
  probe.SendData(dcGlobal, 0);
  EXPECT_TRUE(probe.WaitForData(dcGlobal, 10s));
}

}  // namespace
}  // namespace korvane::testing
