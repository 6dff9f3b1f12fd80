#include "runlimit.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(TRunLimit, GivesAtMostTheLimitAndCountsTheRefusals) {
  TRunLimit limit;
  std::vector<std::shared_ptr<TRunLimit::TSlot>> held;
  for (int i = 0; i < 5; ++i) {
    if (auto slot = limit.TryTake(3)) {
      held.push_back(std::move(slot));
    }
  }
  EXPECT_EQ(held.size(), 3u);
  EXPECT_EQ(limit.Running(), 3);
  EXPECT_EQ(limit.TakeSkipped(), 2u);
  EXPECT_EQ(limit.TakeSkipped(), 0u) << "taking the count resets it";

  // Copies hold one place between them; it is free once the last copy went.
  const auto copy = held.back();
  held.pop_back();
  EXPECT_EQ(limit.Running(), 3);
  EXPECT_EQ(limit.TryTake(3), nullptr);
  EXPECT_EQ(limit.TakeSkipped(), 1u);

  // A slot may end on another thread; a lower limit refuses while more are still running.
  std::thread([slot = std::move(held.front())]() mutable { slot.reset(); }).join();
  EXPECT_EQ(limit.Running(), 2);
  EXPECT_EQ(limit.TryTake(2), nullptr);
  EXPECT_NE(limit.TryTake(3), nullptr);
}

TEST(TRunLimit, ASlotMayOutliveItsLimit) {
  std::shared_ptr<TRunLimit::TSlot> slot;
  {
    TRunLimit limit;
    slot = limit.TryTake(1);
    ASSERT_NE(slot, nullptr);
  }
  slot.reset();  // the rule went while its program ran: nothing to free but the slot itself
}

}  // namespace
}  // namespace korvane
