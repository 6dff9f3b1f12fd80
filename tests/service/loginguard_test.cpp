// When the answers to refused logins may go out: per peer one after another with a growing
// delay, for all peers together within a budget a second. The log keeps to one refusal line
// a second per peer.
#include "loginguard.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TTime = TLoginGuard::TTime;

milliseconds Since(TTime start, TTime at) {
  return std::chrono::duration_cast<milliseconds>(at - start);
}

TEST(LoginGuard, OnePeersRefusalsAreAnsweredOneAfterAnotherWithDoublingDelays) {
  TLoginGuard guard;
  const TTime start{};
  // Sixteen connections of one peer guess at once: the answers are spread out.
  const milliseconds expected[] = {milliseconds(0),     milliseconds(1000),  milliseconds(3000),
                                   milliseconds(7000),  milliseconds(15000), milliseconds(31000),
                                   milliseconds(61000), milliseconds(91000)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Since(start, guard.Refused("loopback", start)), expected[i]) << "refusal " << i + 1;
  }
  EXPECT_EQ(Since(start, guard.Refused("uid 1000", start)), milliseconds(0))
      << "another peer is not slowed";
  guard.Succeeded("loopback");
  EXPECT_EQ(Since(start, guard.Refused("loopback", start + seconds(100))), milliseconds(121000))
      << "a success clears nothing";
  const TTime later = start + seconds(121) + TLoginGuard::kForgetAfter;
  EXPECT_EQ(guard.Refused("loopback", later), later) << "forgotten after a quiet while";
}

// Many peers (rotated addresses) together never get more refused answers in any second than
// the budget, and no answer goes out before its login arrived.
TEST(LoginGuard, AllPeersTogetherStayWithinTheBudgetInEverySecond) {
  TLoginGuard guard;
  const TTime start{};
  std::mt19937 random(7);
  std::vector<std::pair<TTime, TTime>> arrivalsAndAnswers;
  TTime now = start;
  for (int i = 0; i < 2000; ++i) {
    now += milliseconds(random() % 3);  // about 1,000 guesses a second
    const std::string peer =
        "198.18." + std::to_string(random() % 128) + "." + std::to_string(random() % 256);
    arrivalsAndAnswers.emplace_back(now, guard.Refused(peer, now));
  }
  std::vector<TTime> answers;
  for (const auto& [arrival, answer] : arrivalsAndAnswers) {
    ASSERT_GE(answer, arrival);
    answers.push_back(answer);
  }
  std::sort(answers.begin(), answers.end());
  for (size_t i = TLoginGuard::kRefusalsPerSecond; i < answers.size(); ++i) {
    ASSERT_GE(answers[i] - answers[i - TLoginGuard::kRefusalsPerSecond], seconds(1))
        << "answer " << i;
  }
  // The budget is used, not left idle: 2,000 refusals take about 200 s to answer.
  EXPECT_LE(Since(start, answers.back()), seconds(201));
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
  const TTime start{};
  guard.Refused("first", start);
  TTime now = start;
  for (size_t i = 0; i < TLoginGuard::kMaxPeers + 100; ++i) {
    now = start + seconds(1 + i);
    guard.Refused("peer" + std::to_string(i), now);
  }
  EXPECT_EQ(guard.PeerCount(), TLoginGuard::kMaxPeers);
  EXPECT_EQ(guard.Refused("first", now), now) << "its delay was forgotten";
}

}  // namespace
}  // namespace korvane
