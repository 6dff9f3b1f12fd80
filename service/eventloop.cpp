#include "eventloop.h"

#include <algorithm>
#include <utility>

#include "systemclock.h"

namespace korvane {

TEventLoop::TEventLoop(boost::asio::io_context& io)
    : io_(io), ownClock_(std::make_unique<TSystemClock>()), clock_(*ownClock_), wake_(io) {}

TEventLoop::TEventLoop(boost::asio::io_context& io, TClock& clock)
    : io_(io), clock_(clock), wake_(io) {
  if (clock_.Manual()) {
    // Told from the thread that moves the clock: the timers fire on the loop's thread.
    watch_ = clock_.Watch([this, alive = alive_] {
      boost::asio::post(io_, [this, alive] {
        if (*alive) {
          FireDue();
        }
      });
    });
  }
}

TEventLoop::~TEventLoop() {
  *alive_ = false;
  if (clock_.Manual()) {
    clock_.Unwatch(watch_);
  }
  wake_.cancel();
}

void TEventLoop::SetHandlers(TMessageHandler onMessage, TTimerHandler onTimer) {
  onMessage_ = std::move(onMessage);
  onTimer_ = std::move(onTimer);
}

void TEventLoop::Post(uint32_t message, intptr_t wParam, intptr_t lParam) {
  boost::asio::post(io_, [this, alive = alive_, message, wParam, lParam] {
    if (*alive) {
      Dispatch(message, wParam, lParam);
    }
  });
}

void TEventLoop::Dispatch(uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (onMessage_) {
    onMessage_(message, wParam, lParam);
  }
}

void TEventLoop::SetTimer(int id, int intervalMs) {
  const std::chrono::milliseconds interval(std::max(intervalMs, 1));
  timers_[id] = TTimer{clock_.Now() + interval, interval};
  Arm();
}

void TEventLoop::KillTimer(int id) {
  timers_.erase(id);
  Arm();
}

void TEventLoop::Arm() {
  if (clock_.Manual()) {
    return;  // the clock's moves wake the loop
  }
  const auto earliest =
      std::min_element(timers_.begin(), timers_.end(),
                       [](const auto& a, const auto& b) { return a.second.Due < b.second.Due; });
  if (earliest == timers_.end()) {
    wake_.cancel();
    return;
  }
  // Setting the expiry cancels the wait before: only the newest wait fires.
  wake_.expires_at(earliest->second.Due);
  wake_.async_wait([this, alive = alive_](const boost::system::error_code& error) {
    if (!error && *alive) {
      FireDue();
    }
  });
}

void TEventLoop::FireDue() {
  const auto now = clock_.Now();
  auto due = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.Due <= now && (due == timers_.end() || it->second.Due < due->second.Due)) {
      due = it;
    }
  }
  if (due == timers_.end()) {
    Arm();
    return;
  }
  const int id = due->first;
  // Next expiry from the previous one, so a periodic timer does not drift.
  due->second.Due += due->second.Interval;
  if (onTimer_) {
    onTimer_(id);  // may set or kill timers, and post messages
  }
  // Another firing that is due runs on a later turn, after the messages queued meanwhile.
  boost::asio::post(io_, [this, alive = alive_] {
    if (*alive) {
      FireDue();
    }
  });
}

void TEventLoop::ProcessMessages() {
  io_.poll();
}

}  // namespace korvane
