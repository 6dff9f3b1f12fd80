// When logins may be checked: per peer at once and then later after each refusal, for all
// network peers together within a budget a second. The log keeps to one refusal line a
// second per peer.
#include "loginguard.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TTime = TLoginGuard::TTime;

TEST(LoginGuard, EachRefusalPutsOffThePeersNextCheckLongerUpToThirtySeconds) {
  TLoginGuard guard;
  TTime now = TTime{} + std::chrono::hours(1);
  EXPECT_EQ(guard.NextCheck("loopback", now), now) << "a new peer is checked at once";
  const milliseconds expected[] = {milliseconds(1000), milliseconds(2000),  milliseconds(4000),
                                   milliseconds(8000), milliseconds(16000), milliseconds(30000),
                                   milliseconds(30000)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    guard.Refused("loopback", now);
    EXPECT_EQ(guard.NextCheck("loopback", now), now + expected[i]) << "after refusal " << i + 1;
    now += expected[i];  // each next guess is checked as soon as it may be
  }
  EXPECT_EQ(guard.NextCheck("uid 1000", now), now) << "another peer is not slowed";
  guard.Refused("loopback", now);
  guard.Succeeded("loopback");
  EXPECT_EQ(guard.NextCheck("loopback", now), now + seconds(30)) << "a success clears nothing";
  const TTime later = now + TLoginGuard::kForgetAfter;
  guard.Refused("loopback", later);
  EXPECT_EQ(guard.NextCheck("loopback", later), later + seconds(1))
      << "forgotten after a quiet while";
}

// However many addresses the network peers use, their checks stay within the budget: a
// burst of one second's worth, then the rate.
TEST(LoginGuard, NetworkPeersTogetherAreCheckedWithinTheBudget) {
  TLoginGuard guard;
  const TTime start = TTime{} + std::chrono::hours(1);
  size_t taken = 0;
  for (int i = 0; i < 100; ++i) {
    taken += guard.TakeNetworkCheck(start) ? 1 : 0;
  }
  EXPECT_EQ(taken, 10u);
  EXPECT_EQ(guard.NextNetworkCheck(start), start + milliseconds(100));
  // Greedy for ten seconds more, trying every millisecond.
  for (TTime now = start; now < start + seconds(10); now += milliseconds(1)) {
    while (guard.TakeNetworkCheck(now)) {
      ++taken;
    }
  }
  EXPECT_GE(taken, 108u);
  EXPECT_LE(taken, 110u);
}

TEST(LoginGuard, OneLineASecondPerPeerAndTheRestCounted) {
  TLoginGuard guard;
  const TTime start{};
  size_t unlogged = 99;
  ASSERT_TRUE(guard.TakeLine("10.0.0.5", start, unlogged));
  EXPECT_EQ(unlogged, 0u);
  EXPECT_FALSE(guard.TakeLine("10.0.0.5", start + milliseconds(300), unlogged));
  EXPECT_FALSE(guard.TakeLine("10.0.0.5", start + milliseconds(999), unlogged));
  EXPECT_TRUE(guard.TakeLine("10.0.0.7", start + milliseconds(999), unlogged))
      << "each peer has its own second";
  ASSERT_TRUE(guard.TakeLine("10.0.0.5", start + milliseconds(1000), unlogged));
  EXPECT_EQ(unlogged, 2u);
  // What a success leaves uncounted is handed over with it.
  EXPECT_FALSE(guard.TakeLine("10.0.0.5", start + milliseconds(1100), unlogged));
  EXPECT_EQ(guard.Succeeded("10.0.0.5"), 1u);
  EXPECT_EQ(guard.Succeeded("10.0.0.5"), 0u);
}

TEST(LoginGuard, AFloodOfPeersIsForgottenOldestFirst) {
  TLoginGuard guard;
  const TTime start = TTime{} + std::chrono::hours(1);
  guard.Refused("first", start);
  TTime now = start;
  for (size_t i = 0; i < TLoginGuard::kMaxPeers + 100; ++i) {
    now = start + milliseconds(1 + i);
    guard.Refused("peer" + std::to_string(i), now);
  }
  EXPECT_EQ(guard.PeerCount(), TLoginGuard::kMaxPeers);
  EXPECT_EQ(guard.NextCheck("first", now), now) << "its delay was forgotten";
}

}  // namespace
}  // namespace korvane
