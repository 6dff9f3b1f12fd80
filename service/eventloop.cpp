#include "eventloop.h"

#include <utility>

namespace korvane {

struct TEventLoop::TTimer {
  TTimer(boost::asio::io_context& io, int timerId, int ms) : timer(io), id(timerId), interval(ms) {}
  boost::asio::steady_timer timer;
  int id;
  std::chrono::milliseconds interval;
};

TEventLoop::TEventLoop(boost::asio::io_context& io) : io_(io) {}

TEventLoop::~TEventLoop() {
  *alive_ = false;
  for (auto& [id, timer] : timers_) {
    timer->timer.cancel();
  }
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
  KillTimer(id);
  auto timer = std::make_shared<TTimer>(io_, id, intervalMs);
  timers_[id] = timer;
  timer->timer.expires_after(timer->interval);
  Arm(timer);
}

void TEventLoop::KillTimer(int id) {
  const auto found = timers_.find(id);
  if (found != timers_.end()) {
    found->second->timer.cancel();
    timers_.erase(found);
  }
}

void TEventLoop::Arm(const std::shared_ptr<TTimer>& timer) {
  timer->timer.async_wait([this, alive = alive_, weak = std::weak_ptr<TTimer>(timer)](
                              const boost::system::error_code& error) {
    const auto fired = weak.lock();
    if (error || !*alive || !fired || timers_.count(fired->id) == 0 ||
        timers_[fired->id] != fired) {
      return;  // killed or replaced meanwhile
    }
    // Next expiry from the previous one, so a periodic timer does not drift.
    fired->timer.expires_at(fired->timer.expiry() + fired->interval);
    Arm(fired);
    if (onTimer_) {
      onTimer_(fired->id);
    }
  });
}

void TEventLoop::ProcessMessages() {
  io_.poll();
}

}  // namespace korvane
