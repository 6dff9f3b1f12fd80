// Refused logins slow down the next answer to their address, and the log keeps to one
// refusal line a second per address.
#include "loginguard.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(LoginGuard, DelayDoublesPerRefusalUpToThirtySecondsAndASuccessClearsIt) {
  TLoginGuard guard;
  const TLoginGuard::TTime start{};
  EXPECT_EQ(guard.Delay("10.0.0.5"), milliseconds(0));
  const milliseconds expected[] = {milliseconds(1000),  milliseconds(2000),  milliseconds(4000),
                                   milliseconds(8000),  milliseconds(16000), milliseconds(30000),
                                   milliseconds(30000), milliseconds(30000)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    guard.Refused("10.0.0.5", start + seconds(i));
    EXPECT_EQ(guard.Delay("10.0.0.5"), expected[i]) << "after refusal " << i + 1;
  }
  EXPECT_EQ(guard.Delay("10.0.0.6"), milliseconds(0)) << "another address is not slowed";
  guard.Succeeded("10.0.0.5");
  EXPECT_EQ(guard.Delay("10.0.0.5"), milliseconds(0));
}

TEST(LoginGuard, OneLineASecondPerAddressAndTheRestCounted) {
  TLoginGuard guard;
  const TLoginGuard::TTime start{};
  size_t unlogged = 99;
  ASSERT_TRUE(guard.TakeLine("10.0.0.5", start, unlogged));
  EXPECT_EQ(unlogged, 0u);
  EXPECT_FALSE(guard.TakeLine("10.0.0.5", start + milliseconds(300), unlogged));
  guard.Dropped("10.0.0.5", start + milliseconds(400));
  EXPECT_FALSE(guard.TakeLine("10.0.0.5", start + milliseconds(999), unlogged));
  EXPECT_TRUE(guard.TakeLine("10.0.0.7", start + milliseconds(999), unlogged))
      << "each address has its own second";
  ASSERT_TRUE(guard.TakeLine("10.0.0.5", start + milliseconds(1000), unlogged));
  EXPECT_EQ(unlogged, 3u);  // two refusals without a line and one dropped login
  // What a success leaves uncounted is handed over with it.
  guard.Dropped("10.0.0.5", start + milliseconds(1100));
  EXPECT_EQ(guard.Succeeded("10.0.0.5"), 1u);
}

TEST(LoginGuard, PendingAnswersAreKeptPerAddress) {
  TLoginGuard guard;
  const TLoginGuard::TTime start{};
  guard.SetPending("10.0.0.5", true, start);
  EXPECT_TRUE(guard.Pending("10.0.0.5"));
  EXPECT_FALSE(guard.Pending("10.0.0.6"));
  guard.SetPending("10.0.0.5", false, start);
  EXPECT_FALSE(guard.Pending("10.0.0.5"));
}

TEST(LoginGuard, AFloodOfAddressesIsForgottenOldestFirst) {
  TLoginGuard guard;
  const TLoginGuard::TTime start{};
  guard.Refused("first", start);
  for (size_t i = 0; i < TLoginGuard::kMaxPeers + 100; ++i) {
    guard.Refused("peer" + std::to_string(i), start + seconds(1 + i));
  }
  EXPECT_EQ(guard.PeerCount(), TLoginGuard::kMaxPeers);
  EXPECT_EQ(guard.Delay("first"), milliseconds(0));
  EXPECT_EQ(guard.Delay("peer" + std::to_string(TLoginGuard::kMaxPeers + 99)), milliseconds(1000));
}

}  // namespace
}  // namespace korvane
