// An event slot owns one handler: a new one frees the old, the slot frees it at the end, and
// an event without a handler is not raised.
#include "sdkevent.h"

#include <gtest/gtest.h>

#include "eventhandler.h"
#include "sdkeventargs.h"

namespace korvane::testing {
namespace {

using velmarapi::TSdkSimpleEventArgs;

class TCountingHandler : public velmarapi::TEventCustom<TSdkSimpleEventArgs> {
 public:
  TCountingHandler(int& calls, int& freed) : calls_(calls), freed_(freed) {}
  ~TCountingHandler() override { ++freed_; }
  void Invoke(const TSdkSimpleEventArgs&) override { ++calls_; }

 private:
  int& calls_;
  int& freed_;
};

TEST(SdkEvent, OwnsOneHandlerAtATime) {
  int firstCalls = 0, firstFreed = 0, secondCalls = 0, secondFreed = 0;
  {
    velmarapi::TSdkEvent<TSdkSimpleEventArgs> event;
    event.Raise({});  // no handler: nothing happens
    EXPECT_FALSE(event.Assigned());
    event.Assign(std::make_unique<TCountingHandler>(firstCalls, firstFreed));
    event.Raise({});
    event.Assign(std::make_unique<TCountingHandler>(secondCalls, secondFreed));
    EXPECT_EQ(firstFreed, 1);
    event.Raise({});
    event.Raise({});
    EXPECT_EQ(secondFreed, 0);
  }
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 2);
  EXPECT_EQ(secondFreed, 1);
}

}  // namespace
}  // namespace korvane::testing
