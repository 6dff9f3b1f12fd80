// The rule list transfer through the real service: every newly announced connection gets
// dcSyncState 1, each rule's dcRuleAdd and dcRuleValue in list order, and a final
// dcSyncState, as fast as it reads them, and never more queued for it than it can take.
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

class RuleListTransfer : public ::testing::Test {
 protected:
  // Together more than the service ever queues for one connection (8 MB): a transfer
  // that queued the whole list at once would get its reader dropped.
  static constexpr int kRules = 1100;

  void SetUp() override {
    const std::string filler(4000, 'x');
    std::ofstream file(service.RulesPath());
    file << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
    for (int id = 1; id <= kRules; ++id) {
      file << "<Rule><ID>" << id << "</ID><ConditionType>0</ConditionType><ActionType>0"
           << "</ActionType><Name>rule " << id << "</Name><Condition><SensName>probe-" << id
           << "*</SensName></Condition><Action><PopupEnable>1</PopupEnable><AlarmPopupMsg>"
           << filler << "</AlarmPopupMsg><NormalPopupMsg>" << filler
           << "</NormalPopupMsg></Action></Rule>";
    }
    file << "</Rules>";
    file.close();
    service.Start();
  }

  static bool IsFinal(const Message& m) {
    return m.code == dcSyncState && (m.value == csSynced || m.value == csAuthorized);
  }

  // The transfer as a client saw it: "sync 1", "add 1", "value 1", ... "sync 2"; other
  // messages left out. Rule bodies are checked for their number only.
  static std::vector<std::string> Transfer(const TestClient& client) {
    std::vector<std::string> seen;
    for (const Message& m : client.Received()) {
      if (m.kind != mkData) {
        continue;
      }
      if (m.code == dcSyncState) {
        seen.push_back("sync " + std::to_string(m.value));
      } else if (m.code == dcRuleAdd) {
        seen.push_back("add " + std::to_string(m.value));
      } else if (m.code == dcRuleValue) {
        seen.push_back("value " + std::to_string(m.value));
      }
    }
    return seen;
  }

  static std::vector<std::string> Expected(int rules, int finalState) {
    std::vector<std::string> expected = {"sync 1"};
    for (int id = 1; id <= rules; ++id) {
      expected.push_back("add " + std::to_string(id));
      expected.push_back("value " + std::to_string(id));
    }
    expected.push_back("sync " + std::to_string(finalState));
    return expected;
  }

  ServiceProcess service;
};

TEST_F(RuleListTransfer, ReachesConnectionsAsFastAsTheyReadInDesignedOrder) {
  TestClient first(service.ControlPort());
  TestClient second(service.ControlPort());
  const auto start = Clock::now();
  first.Announce();
  second.Announce();
  // Both read in turns; the final reports come only when both transfers are through.
  bool firstDone = false;
  bool secondDone = false;
  const auto deadline = start + std::chrono::seconds(60);
  while (!(firstDone && secondDone) && Clock::now() < deadline) {
    firstDone = firstDone || first.WaitFor(IsFinal, std::chrono::milliseconds(50));
    secondDone = secondDone || second.WaitFor(IsFinal, std::chrono::milliseconds(50));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(firstDone && secondDone);
  // One rule per connection every 100 ms, as it was, took 110 s here.
  EXPECT_LT(seconds, 20.0);
  EXPECT_TRUE(first.Connected() && second.Connected());
  EXPECT_EQ(Transfer(first), Expected(kRules, csSynced));
  EXPECT_EQ(Transfer(second), Expected(kRules, csSynced));
}

// The transfer to another program is under way when a program connects: until it announces
// itself its type is unknown, and the list must wait for it rather than go out empty.
TEST_F(RuleListTransfer, AProgramThatHasNotAnnouncedItselfWaitsForTheList) {
  TestClient first(service.ControlPort());
  first.Announce();
  ASSERT_TRUE(first.WaitForData(dcRuleAdd));
  TestClient late(service.ControlPort());
  late.Challenge();  // accepted
  // Ticks of the transfer have passed since: the first program got more rules.
  const size_t seen = first.Received().size();
  ASSERT_TRUE(first.WaitFor([&](const Message&) { return first.Received().size() > seen + 40; }));
  EXPECT_FALSE(late.WaitForData(dcSyncState, std::chrono::milliseconds(100)))
      << "nothing before the announcement";

  late.Announce();
  bool firstDone = false;
  bool lateDone = false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!(firstDone && lateDone) && Clock::now() < deadline) {
    firstDone = firstDone || first.WaitFor(IsFinal, std::chrono::milliseconds(50));
    lateDone = lateDone || late.WaitFor(IsFinal, std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(lateDone);
  EXPECT_EQ(Transfer(late), Expected(kRules, csSynced));
}

TEST_F(RuleListTransfer, ALoginDuringTheTransferEndsItWithTheLoggedInState) {
  TestClient client(service.ControlPort());
  client.Announce();
  ASSERT_TRUE(client.WaitFor(
      [](const Message& m) { return m.code == dcSyncState && m.value == csSyncing; }));
  ASSERT_EQ(client.Login("qopel"), lrLoggedIn);
  ASSERT_TRUE(client.WaitFor(IsFinal, std::chrono::seconds(60)));

  // Whole rules in list order up to the login, then the final report; nothing after it.
  const std::vector<std::string> seen = Transfer(client);
  ASSERT_GE(seen.size(), 2u);
  const int rulesSent = static_cast<int>(seen.size() - 2) / 2;
  EXPECT_EQ(seen, Expected(rulesSent, csAuthorized));
}

}  // namespace
}  // namespace korvane::testing
