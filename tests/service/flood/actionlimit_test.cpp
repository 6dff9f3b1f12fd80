// A flood of traps that fires a rule whose action starts a program or an SMS worker: the
// real service keeps no more of them running per rule than ActionRunLimit, skips and counts
// the rest in a line a second, and runs the action again once they ended.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../records.h"
#include "alertcondition.h"
#include "eventually.h"
#include "filedescriptor.h"
#include "floodsupport.h"
#include "recordtypes.h"
#include "rule.h"
#include "runaction.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "soapsmsaction.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kLimit = 3;
constexpr int kTraps = 60;

// Children of process `pid` that are not yet reaped, over all its threads.
int ChildCount(pid_t pid) {
  int count = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream children(task.path() / "children");
    count += static_cast<int>(std::distance(std::istream_iterator<std::string>(children),
                                            std::istream_iterator<std::string>()));
  }
  return count;
}

int ThreadCount(pid_t pid) {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  return static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The summary lines about `rule`: skipped actions added up, and each line's running count.
struct TSkipSummary {
  long skipped = 0;
  std::vector<int> running;
};

TSkipSummary SkipSummary(const std::string& log, const std::string& rule) {
  const std::regex line(rule + R"(: (\d+) actions skipped, (\d+) still running)");
  TSkipSummary summary;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    summary.skipped += std::stol((*it)[1]);
    summary.running.push_back(std::stoi((*it)[2]));
  }
  return summary;
}

// A TCP port on loopback that takes connections (the kernel completes them) and never
// answers: a device whose SOAP service hangs. Closing it resets what it holds.
class SilentListener {
 public:
  SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(socket_.Get(), 128) == 0 &&
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  int Port() const { return port_; }
  void Close() { socket_.Close(); }

 private:
  TFileDescriptor socket_;
  int port_ = 0;
};

class ActionLimit : public ::testing::Test {
 protected:
  // Starts the service with the limit and `settings`, and adds rule `name`, fired by every
  // temperature trap, with the action that `configure` sets up.
  void Start(const std::string& settings, const std::string& name, int32_t actionType,
             const std::function<void(TCustAction&)>& configure) {
    service.WriteSettings("ActionRunLimit=" + std::to_string(kLimit) + "\n" + settings);
    service.Start();
    pid_ = ServicePid(service);
    ASSERT_GT(pid_, 0);
    TestClient admin(service.ControlPort());
    ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
    TRule rule(nullptr);
    rule.Name = name;
    static_cast<TAlertCondition&>(rule.Condition()).SensName = "temp*";
    rule.SetActionType(actionType);
    rule.Action().PopupEnable = 0;
    configure(rule.Action());
    admin.SendData(dcRuleAdd, 0, Encode(rule));
    ASSERT_TRUE(admin.WaitForData(dcRuleAdd));
    firedLine_ = name + ": Condition is valid";
  }

  // Sends `count` traps in bursts that the service takes in before the next (a burst never
  // overflows the socket), calling `sample` all the while.
  void Flood(int count, const std::function<void()>& sample) {
    const TFileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(service.TrapPort()));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<uint8_t> packet = SensorTrap(415);
    const size_t firedBefore = Fired();
    for (int sent = 0; sent < count;) {
      for (const int burstEnd = std::min(count, sent + 20); sent < burstEnd; ++sent) {
        ::sendto(socket.Get(), packet.data(), packet.size(), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target);
      }
      ASSERT_TRUE(Eventually([&] {
        sample();
        return Fired() == firedBefore + static_cast<size_t>(sent);
      })) << "fired "
          << Fired() - firedBefore << " of " << sent;
    }
  }

  size_t Fired() const { return Occurrences(service.Log(), firedLine_); }

  ServiceProcess service;
  pid_t pid_ = -1;
  std::string firedLine_;
};

TEST_F(ActionLimit, ProgramsOfAFloodedRuleStayWithinTheLimitAndRunAgainOnceTheyEnded) {
  const std::string release = service.Folder() + "/release";
  service.InstallScript("waiter", "#!/bin/sh\nwhile [ ! -e \"$1\" ]; do sleep 0.02; done\n");
  const std::string waiter = service.Folder() + "/waiter";
  Start("", "Flood", atRun, [&](TCustAction& action) {
    static_cast<TRunAction&>(action).Cmd = waiter;
    static_cast<TRunAction&>(action).Params = release;
  });
  const std::string launched = "Flood: Program '" + waiter + "' launched successfully";

  int most = 0;
  const auto sample = [&] { most = std::max(most, ChildCount(pid_)); };
  Flood(kTraps, sample);
  // Every firing beyond the running ones is counted in the summary lines.
  EXPECT_TRUE(Eventually([&] {
    sample();
    return SkipSummary(service.Log(), "Flood").skipped == kTraps - kLimit;
  })) << service.Log();
  EXPECT_EQ(most, kLimit) << "children of the service at most";
  EXPECT_EQ(Occurrences(service.Log(), launched), static_cast<size_t>(kLimit));
  const TSkipSummary summary = SkipSummary(service.Log(), "Flood");
  EXPECT_EQ(summary.running, std::vector<int>(summary.running.size(), kLimit));

  WriteText(release, "");
  ASSERT_TRUE(Eventually([&] { return ChildCount(pid_) == 0; }));
  Flood(1, [] {});
  EXPECT_TRUE(Eventually([&] { return Occurrences(service.Log(), launched) == kLimit + 1; }))
      << "the rule runs its program again";
}

TEST_F(ActionLimit, SmsWorkersOfAFloodedRuleStayWithinTheLimitAndRunAgainOnceTheyEnded) {
  SilentListener device;
  ASSERT_GT(device.Port(), 0);
  Start("TsrSmsPort=" + std::to_string(device.Port()) + "\n", "Sms", atSoapSMS,
        [](TCustAction& action) {
          static_cast<TSoapSMSAction&>(action).Number1 = "123";
          static_cast<TSoapSMSAction&>(action).Text = "hot";
        });
  const int idleThreads = ThreadCount(pid_);
  int most = 0;
  const auto sample = [&] { most = std::max(most, ThreadCount(pid_)); };
  Flood(kTraps, sample);
  EXPECT_TRUE(Eventually([&] {
    sample();
    return SkipSummary(service.Log(), "Sms").skipped == kTraps - kLimit;
  })) << service.Log();
  EXPECT_LE(most, idleThreads + kLimit) << "threads of the service at most";
  EXPECT_EQ(Occurrences(service.Log(), "Sms: Sending SMS to number 123 failed"),
            static_cast<size_t>(kTraps - kLimit))
      << "a skipped SMS is a failed one";

  // The device resets the calls it held: the workers fail and end.
  device.Close();
  const std::string outcome = "Sending SMS failed: Rslt=";
  ASSERT_TRUE(Eventually([&] { return Occurrences(service.Log(), outcome) == kLimit; }));
  ASSERT_TRUE(Eventually([&] { return ThreadCount(pid_) <= idleThreads; }));
  Flood(1, [] {});
  EXPECT_TRUE(Eventually([&] { return Occurrences(service.Log(), outcome) == kLimit + 1; }))
      << "the rule starts a worker again";
}

}  // namespace
}  // namespace korvane::testing
