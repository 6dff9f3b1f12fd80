/*
 * Tests the ping parts. TPingCounter changes its state after three equal results in a row. TPing2k
 * resolves names and sends ICMP echoes. TPingThrd runs one ping on its own thread and reports the
 * result through a callback that also receives the thread object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ping2k.h"
#include "pingcounter.h"
#include "pingthrd.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// In "a failure restarts the count", the 2 breaks the run of 1s and the final two 1s are not
// enough, so the state stays 0. Results 0 and 2 count alike as failures, leading to state 3.
TEST(PingCounter, ThreeEqualResultsInARowChangeTheState) {
  struct Case {
    const char* name;
    int32_t start;
    std::vector<int> results;
    int32_t state;
    int changes;
  } const cases[] = {
      {"three successes", 0, {1, 1, 1}, 2, 1},
      {"two are not enough", 0, {1, 1}, 0, 0},
      {"a failure restarts the count", 0, {1, 1, 2, 1, 1}, 0, 0},
      {"three failures", 0, {2, 2, 2}, 3, 1},
      {"no socket counts as a failure", 0, {0, 2, 0}, 3, 1},
      {"a success restarts the failures", 0, {2, 2, 1, 2, 2}, 0, 0},
      {"OK stays on success", 2, {1, 1, 1, 1}, 2, 0},
      {"OK to not reachable", 2, {2, 2, 2}, 3, 1},
      {"not reachable stays on failure", 3, {2, 2, 2, 2}, 3, 0},
      {"back to OK", 3, {2, 1, 1, 1}, 2, 1},
      {"both ways", 0, {1, 1, 1, 2, 2, 2, 1, 1, 1}, 2, 3},
  };
  for (const Case& c : cases) {
    TPingCounter counter;
    counter.Reset(c.start);
    int changes = 0;
    for (int result : c.results) {
      // Apply returns true only on the result that changes the state, so the sum counts
      // transitions: "both ways" goes 0 to 2 to 3 to 2, which is three.
      changes += counter.Apply(result) ? 1 : 0;
    }
    EXPECT_EQ(counter.State(), c.state) << c.name;
    EXPECT_EQ(changes, c.changes) << c.name;
  }
}

TEST(PingCounter, ResetForgetsTheRun) {
  TPingCounter counter;
  counter.Apply(1);
  counter.Apply(1);
  counter.Reset(0);
  EXPECT_FALSE(counter.Apply(1));
  EXPECT_EQ(counter.State(), 0);
}

TEST(Ping2k, ResolvesAddressesAndRefusesInvalidNamesWithoutALookup) {
  in_addr address{};
  ASSERT_TRUE(TPing2k::Resolve("127.0.0.1", address));
  EXPECT_EQ(ntohl(address.s_addr), 0x7F000001u);
  // The empty name and names in the .invalid domain, in any letter case and with or without a
  // trailing dot, all fail to resolve.
  for (const char* name : {"", "host.invalid", "Box.INVALID.", "invalid"}) {
    EXPECT_FALSE(TPing2k::Resolve(name, address)) << name;
  }
}

// Runs one ping thread and returns its result.
int Ping(const std::string& host) {
  // The callback's value reaches this thread through a promise. The pointer the callback stores is
  // checked to be this very thread object.
  std::promise<int> result;
  TPingThrd* reported = nullptr;
  TPingThrd thread(host, [&](int value, TPingThrd* self) {
    reported = self;
    result.set_value(value);
  });
  auto future = result.get_future();
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << host;
  const int value = future.get();
  EXPECT_EQ(reported, &thread);
  EXPECT_EQ(thread.Host(), host);
  return value;
}

TEST(PingThrd, LoopbackAnswersAndUnresolvableNamesDoNot) {
  EXPECT_EQ(Ping("127.0.0.1"), TPingThrd::prReachable);
  EXPECT_EQ(Ping("localhost"), TPingThrd::prReachable);
  // An unresolvable name and the empty name both give prNotReachable, not a separate error value.
  EXPECT_EQ(Ping("reference.invalid"), TPingThrd::prNotReachable);
  EXPECT_EQ(Ping(""), TPingThrd::prNotReachable);
}

TEST(PingThrd, DestroyedWhileRunningWaitsForItsThread) {
  // Ownership as in the engine: the object dies before its result is handled.
  std::atomic<int> calls{0};
  auto thread = std::make_unique<TPingThrd>("127.0.0.1", [&](int, TPingThrd*) { ++calls; });
  // reset destroys the object while its ping may still run; a count of one afterwards shows the
  // destructor waited and the callback ran exactly once.
  thread.reset();
  EXPECT_EQ(calls.load(), 1);
}

TEST(Ping2k, EchoWithTheSocketThisSystemAllows) {
  TPing2k ping;
  // Without either socket kind the echo cannot be tried, so the test stops here.
  ASSERT_TRUE(ping.Usable()) << "neither an ICMP datagram nor a raw socket";
  in_addr address{};
  ASSERT_TRUE(TPing2k::Resolve("127.0.0.1", address));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ping.Echo(address));
  EXPECT_TRUE(ping.Echo(address));  // a second echo on the same socket matches its own sequence
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace korvane
