/*
 * Checks TEventLoop on a boost io_context. Messages posted from any thread reach the message
 * handler in posting order on the thread that runs the context. Objects handed over with PostOwned
 * are destroyed whether or not they were handled. Timers call the timer handler with their id
 * until KillTimer is called. With a TManualClock, timers fire only when the clock is advanced and
 * ProcessMessages runs. SetHandlers takes a message handler and a timer handler, and a test passes
 * nullptr for the one it does not use.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include "eventloop.h"
#include "manualclock.h"

namespace korvane {
namespace {

// Adds one to a shared counter when destroyed, so a test can see whether and when the loop freed
// an object it owned.
struct Tracked {
  explicit Tracked(int* counter) : destroyed(counter) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

TEST(EventLoop, MessagesPostedFromAnyThreadArriveInOrderOnTheLoop) {
  boost::asio::io_context io;
  TEventLoop loop(io);
  std::vector<intptr_t> seen;
  const auto loopThread = std::this_thread::get_id();
  loop.SetHandlers(
      [&](uint32_t message, intptr_t w, intptr_t l) {
        EXPECT_EQ(std::this_thread::get_id(), loopThread);
        seen.push_back(w);
        if (message == 2) {
          io.stop();
        }
        static_cast<void>(l);
      },
      nullptr);
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.Post(1, i, 0);
    }
    loop.Post(2, 100, 0);
  });
  // Without the guard, io.run could return at once if the poster thread had not queued anything
  // yet; io.stop in the handler is what ends the run.
  auto guard = boost::asio::make_work_guard(io);
  io.run();
  poster.join();
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i <= 100; ++i) {
    EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  }
}

TEST(EventLoop, OwnedObjectsAreFreedWhetherOrNotTheyAreHandled) {
  int destroyed = 0;
  {
    boost::asio::io_context io;
    TEventLoop loop(io);
    intptr_t handled = 0;
    loop.SetHandlers([&](uint32_t, intptr_t w, intptr_t) { handled = w; }, nullptr);
    loop.PostOwned(1, std::make_unique<Tracked>(&destroyed), 0);
    // By the time ProcessMessages returns, the owned object has already been destroyed, so a
    // handler must not keep w beyond its call.
    loop.ProcessMessages();
    EXPECT_NE(handled, 0);
    EXPECT_EQ(destroyed, 1);
    // This object stays queued and is freed when the loop is destroyed at the end of the scope,
    // which brings the counter to 2.
    loop.PostOwned(1, std::make_unique<Tracked>(&destroyed), 0);  // never run
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(EventLoop, PeriodicTimerFiresUntilKilledEvenFromItsOwnHandler) {
  boost::asio::io_context io;
  TEventLoop loop(io);
  int fired = 0;
  loop.SetHandlers(nullptr, [&](int id) {
    EXPECT_EQ(id, 7);
    if (++fired == 3) {
      // Killing the timer from inside its own handler stops later firings, and TimerRunning
      // reports false afterwards.
      loop.KillTimer(7);
      io.stop();
    }
  });
  loop.SetTimer(7, 5);
  EXPECT_TRUE(loop.TimerRunning(7));
  auto guard = boost::asio::make_work_guard(io);
  io.run();
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(loop.TimerRunning(7));
}

// Virtual time: nothing fires until the clock moves, each timer fires once per period it
// passed (in the order of their expiries, with queued messages handled in between), and a
// restarted timer counts from its restart.
TEST(EventLoop, TimersOnAManualClockFireAsTheClockMoves) {
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);  // as the service keeps its loop running
  TManualClock clock;
  TEventLoop loop(io, clock);
  std::vector<std::string> seen;
  loop.SetHandlers(
      [&](uint32_t message, intptr_t, intptr_t) { seen.push_back("m" + std::to_string(message)); },
      [&](int id) {
        seen.push_back("t" + std::to_string(id));
        if (id == 1) {
          loop.Post(9, 0, 0);
        }
      });
  loop.SetTimer(1, 100);
  loop.SetTimer(2, 250);
  // The clock has not moved, so nothing fires here even though both timers are set.
  loop.ProcessMessages();
  EXPECT_TRUE(seen.empty());

  const auto advance = [&](int ms) {
    clock.Advance(std::chrono::milliseconds(ms));
    loop.ProcessMessages();
  };
  advance(99);
  EXPECT_TRUE(seen.empty()) << "one millisecond early";
  advance(1);
  // Timer 1's handler posts message 9, and that message is handled before the next timer fires.
  EXPECT_EQ(seen, (std::vector<std::string>{"t1", "m9"}));
  seen.clear();
  advance(200);  // 300 ms: timer 1 at 200 and 300, timer 2 at 250
  EXPECT_EQ(seen, (std::vector<std::string>{"t1", "m9", "t2", "t1", "m9"}));
  seen.clear();

  loop.SetTimer(2, 250);  // restarted at 300: next at 550, not 500
  advance(200);
  EXPECT_EQ(seen, (std::vector<std::string>{"t1", "m9", "t1", "m9"}));
  seen.clear();
  // Timer 2 was restarted at 300 with a period of 250, so advancing from 500 to 550 fires only
  // timer 2.
  loop.KillTimer(1);
  advance(50);
  EXPECT_EQ(seen, (std::vector<std::string>{"t2"}));
  EXPECT_FALSE(loop.TimerRunning(1));
}

}  // namespace
}  // namespace korvane
