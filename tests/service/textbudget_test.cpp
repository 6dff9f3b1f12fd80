// Relayed texts are budgeted per peer and for all peers together.
#include "textbudget.h"

#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::chrono::milliseconds;
using TTime = TTextBudget::TTime;

size_t Allowed(TTextBudget& budget, const std::string& peer, int texts, size_t bytes, TTime at) {
  size_t allowed = 0;
  for (int i = 0; i < texts; ++i) {
    allowed += budget.Allow(peer, bytes, at) ? 1 : 0;
  }
  return allowed;
}

TEST(TextBudget, APeerGetsItsBurstThenItsRateAndAllPeersTogetherTheirCap) {
  TTextBudget budget;
  const TTime start = TTime{} + std::chrono::hours(1);
  EXPECT_EQ(Allowed(budget, "loopback", 50, 10, start), 20u) << "a burst of 20";
  EXPECT_EQ(Allowed(budget, "loopback", 50, 10, start + milliseconds(1000)), 10u) << "ten a second";
  EXPECT_EQ(Allowed(budget, "loopback", 5, 60000, start + milliseconds(10000)), 1u)
      << "64 KiB of burst";

  // Many peers at once: each has its burst, but all together no more than ten peers' worth.
  TTextBudget crowd;
  size_t allowed = 0;
  for (int peer = 0; peer < 100; ++peer) {
    allowed += Allowed(crowd, "198.18.0." + std::to_string(peer), 20, 10, start);
  }
  EXPECT_EQ(allowed, static_cast<size_t>(TTextBudget::kAllPeers * TTextBudget::kTextBurst));
  EXPECT_EQ(crowd.DroppedToReport(start), 2000u - allowed);
  EXPECT_EQ(crowd.DroppedToReport(start + milliseconds(500)), 0u);
}

}  // namespace
}  // namespace korvane
