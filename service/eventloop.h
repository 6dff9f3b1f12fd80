// The engine's event loop: posted messages with two word-sized parameters, numbered
// periodic timers and one dispatch, on one thread, over an Asio io_context. The timers run
// on the loop's clock: the system's, or a test's manual clock moved in virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "clock.h"

namespace korvane {

class TEventLoop {
 public:
  using TMessageHandler = std::function<void(uint32_t message, intptr_t wParam, intptr_t lParam)>;
  using TTimerHandler = std::function<void(int timerId)>;

  // `io` must outlive the loop; its thread is the loop's thread. The owner keeps `io` from
  // running out of work (a work guard), so that only a stop request ends it. The timers run
  // on the system's clock, or on `clock`, which must outlive the loop.
  explicit TEventLoop(boost::asio::io_context& io);
  TEventLoop(boost::asio::io_context& io, TClock& clock);
  ~TEventLoop();
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  // Set before the first message or timer arrives.
  void SetHandlers(TMessageHandler onMessage, TTimerHandler onTimer);

  // Queues a message; any thread may call it.
  void Post(uint32_t message, intptr_t wParam, intptr_t lParam);
  // Queues a message that carries an object: the handler sees its address as wParam, and
  // the object is freed after handling, or with the queue if the loop never runs it.
  template <typename T>
  void PostOwned(uint32_t message, std::unique_ptr<T> object, intptr_t lParam);

  // Starts (or restarts) timer `id`, firing every `intervalMs` (at least 1) from now. A
  // timer that fell behind fires once per missed period, one firing per turn of the loop, so
  // messages queued meanwhile are handled between the firings.
  void SetTimer(int id, int intervalMs);
  void KillTimer(int id);
  bool TimerRunning(int id) const { return timers_.count(id) != 0; }

  // Runs every handler that is ready now, without waiting.
  void ProcessMessages();

  boost::asio::io_context& Io() { return io_; }
  TClock& Clock() { return clock_; }

 private:
  struct TTimer {
    TClock::TTimePoint Due;
    std::chrono::milliseconds Interval;
  };

  // Waits (on the system's timer, or for the manual clock's next move) for the earliest due
  // timer.
  void Arm();
  // Fires the earliest timer that is due, if any, and queues the next turn.
  void FireDue();
  void Dispatch(uint32_t message, intptr_t wParam, intptr_t lParam);

  boost::asio::io_context& io_;
  std::unique_ptr<TClock> ownClock_;  // the system's clock, when none was given
  TClock& clock_;
  boost::asio::steady_timer wake_;
  int watch_ = 0;
  TMessageHandler onMessage_;
  TTimerHandler onTimer_;
  std::map<int, TTimer> timers_;
  // Handlers queued in the io_context check this before touching the loop.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <typename T>
void TEventLoop::PostOwned(uint32_t message, std::unique_ptr<T> object, intptr_t lParam) {
  boost::asio::post(
      io_, [this, alive = alive_, message, lParam, owned = std::shared_ptr<T>(std::move(object))] {
        if (*alive) {
          Dispatch(message, reinterpret_cast<intptr_t>(owned.get()), lParam);
        }
      });
}

}  // namespace korvane
