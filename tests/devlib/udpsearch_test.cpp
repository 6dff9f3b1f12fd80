// UDP search and configuration writes against the simulator's search responder on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "simfixture.h"
#include "velmarapi.h"

namespace korvane::test {
namespace {

using namespace velmarapi;

// Collects the UDP notifications as strings; Events[i] and Users[i] come from the same
// notification.
struct TUdpRecord {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<std::string> Events;  // "finished", "written", "search failed 101", ...
  std::vector<intptr_t> Users;

  // Each handler maps one notification to an event string; failures append their error number,
  // e.g. "write failed 103".
  TUdpHandlers Handlers() {
    TUdpHandlers h;
    h.SearchFinished = [this](intptr_t u) { Add(u, "finished"); };
    h.Written = [this](intptr_t u) { Add(u, "written"); };
    h.SearchFailed = [this](intptr_t u, const TErrorRecord& e) {
      Add(u, "search failed " + std::to_string(e.Number));
    };
    h.WriteFailed = [this](intptr_t u, const TErrorRecord& e) {
      Add(u, "write failed " + std::to_string(e.Number));
    };
    return h;
  }

  void Add(intptr_t user, const std::string& event) {
    std::lock_guard lock(Mutex);
    Events.push_back(event);
    Users.push_back(user);
    Changed.notify_all();
  }

  // Returns the count-th event (1-based), waiting up to 5 s. On time-out it returns "nothing",
  // which fails any comparison; callers pass at least 1.
  std::string WaitNext(size_t count) {
    std::unique_lock lock(Mutex);
    if (!Changed.wait_for(lock, std::chrono::seconds(5), [&] { return Events.size() >= count; })) {
      return "nothing";
    }
    return Events[count - 1];
  }
};

class UdpSearchTest : public TSimFixture {
 protected:
  void SetUp() override {
    TSimFixture::SetUp();
    // Installed after the fixture's SetUp so the library is already started.
    UdpSetHandlers(record_.Handlers());
  }

  // Starts a search in mode 1 for user 55 and expects the next event to be "finished". It then
  // drains the found list.
  std::vector<TFoundDevice> Search() {
    size_t before = record_.Events.size();
    EXPECT_EQ(UdpSearch(1, 55), 0);
    EXPECT_EQ(record_.WaitNext(before + 1), "finished");
    std::vector<TFoundDevice> found;
    EXPECT_GE(UdpFoundCount(), 0);
    TFoundDevice device;
    // UdpNextFound returns 0 while entries remain and 1 once the list is read to its end.
    while (UdpNextFound(device) == 0) {
      found.push_back(device);
    }
    // Sorted by address string so found[i] matches device i+1. This holds because the last octets
    // (2, 3, 4) are single digits.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.Address < b.Address; });
    return found;
  }

  TUdpRecord record_;
};

TEST_F(UdpSearchTest, FindsEverySimulatedDevice) {
  auto found = Search();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Name, "Server room");
  EXPECT_EQ(found[0].Address, "127.0.0.2");
  EXPECT_EQ(found[0].Mac, "00:0a:59:00:00:01");
  EXPECT_EQ(found[0].Port, Port(0));
  EXPECT_EQ(found[0].TypeCode, 24);
  EXPECT_EQ(found[0].Mask, "255.0.0.0");
  EXPECT_EQ(found[2].TypeCode, 70);
  EXPECT_EQ(record_.Users, std::vector<intptr_t>{55});
  TFoundDevice device;
  EXPECT_EQ(UdpNextFound(device), 1) << "the list was read to its end";

  Sim("answer 2 silent");  // a box that stopped answering is not found
  EXPECT_EQ(Search().size(), 2u);
}

TEST_F(UdpSearchTest, SearchWithoutAnswersFinishesEmpty) {
  TLibSettings settings = GetSettings();
  // With the search sent to a port where nothing listens, no answer comes. The search still ends
  // with "finished".
  settings.UdpPort = ClosedPort();
  SetSettings(settings);
  EXPECT_TRUE(Search().empty());
  EXPECT_EQ(UdpFoundCount(), 0);
}

TEST_F(UdpSearchTest, OneOperationAtATime) {
  ASSERT_EQ(UdpSearch(1, 1), 0);
  // A second search while the first runs is refused, and the reason goes to UdpLastError.
  EXPECT_EQ(UdpSearch(1, 2), -1);
  TErrorRecord error;
  UdpLastError(error);
  EXPECT_EQ(error.Number, 100);
  EXPECT_EQ(record_.WaitNext(1), "finished");
  // Mode 2 is refused even after the first search has finished.
  EXPECT_EQ(UdpSearch(2, 3), -1) << "only mode 1 exists";
}

TEST_F(UdpSearchTest, ConfigurationWrites) {
  auto found = Search();
  ASSERT_EQ(found.size(), 3u);
  TFoundDevice device = found[0];
  device.Name = "Renamed room";
  device.Gateway = "127.0.0.1";
  ASSERT_EQ(UdpWriteConfig(device, 1, 77), 0);
  // Event 1 was Search's "finished", so the write is event 2; the next Search adds event 3.
  EXPECT_EQ(record_.WaitNext(2), "written");
  found = Search();
  EXPECT_EQ(found[0].Name, "Renamed room");
  EXPECT_EQ(found[0].Gateway, "127.0.0.1");

  // The address change gives event 4.
  device.Address = "127.0.0.99";  // the simulator refuses to move a box
  ASSERT_EQ(UdpWriteConfig(device, 1, 77), 0);
  EXPECT_EQ(record_.WaitNext(4), "write failed 104");

  // The device keeps the changed address and now also has an unknown MAC; its failure is event 5.
  device.Mac = "00:0a:59:ff:ff:ff";  // no such box: nobody answers
  ASSERT_EQ(UdpWriteConfig(device, 1, 77), 0);
  EXPECT_EQ(record_.WaitNext(5), "write failed 103");
  EXPECT_EQ(record_.Users.back(), 77);
}

TEST_F(UdpSearchTest, ForgottenUserGetsNoNotification) {
  ASSERT_EQ(UdpSearch(1, 8), 0);
  // Forgetting user 8 suppresses its notifications, but the search keeps running. UdpSearch
  // therefore returns -1 until it ends.
  EXPECT_EQ(UdpForget(8), 0);
  // The next search can start once the forgotten one has ended.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Retries every 10 ms for up to 5 s, until the forgotten search has ended and user 9's search is
  // accepted.
  while (UdpSearch(1, 9) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(record_.WaitNext(1), "finished");
  EXPECT_EQ(record_.Users, std::vector<intptr_t>{9}) << "nothing for the forgotten user";
}

}  // namespace
}  // namespace korvane::test
