/*
 * Holds, per peer key, the connections that have logins waiting. Serve hands due logins one at a
 * time to the check callback, taking among due peers the one with the lowest turn number. It runs
 * on Add, and again from the timer at the earliest time a waiting peer becomes due.
 */
#include "loginqueue.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "loginguard.h"
#include "loginwaiter.h"

namespace korvane {

TLoginQueue::TLoginQueue(boost::asio::io_context& io, TLoginGuard& guard, TCheck check)
    : timer_(io), guard_(guard), check_(std::move(check)) {}

TLoginQueue::~TLoginQueue() {
  *alive_ = false;
  timer_.cancel();
}

void TLoginQueue::Add(const std::shared_ptr<TLoginWaiter>& connection,
                      std::vector<uint8_t> response) {
  connection->WaitingLogins.push_back(std::move(response));
  // A connection sits in its peer's deque at most once while it has logins waiting. The peer's
  // Local flag follows the connection added last.
  if (!connection->LoginQueued) {
    connection->LoginQueued = true;
    TPeer& peer = peers_[connection->Key()];
    peer.Local = connection->IsLocal();
    peer.Connections.push_back(connection);
  }
  Serve();
}

void TLoginQueue::Serve() {
  std::optional<TLoginGuard::TTime> wake;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<TLoginWaiter> next;
    TPeer* from = nullptr;
    for (auto it = peers_.begin(); it != peers_.end();) {
      TPeer& peer = it->second;
      while (!peer.Connections.empty() &&
             (peer.Connections.front().expired() || peer.Connections.front().lock()->Closing())) {
        peer.Connections.pop_front();
      }
      if (peer.Connections.empty()) {
        it = peers_.erase(it);
        continue;
      }
      TLoginGuard::TTime due = guard_.NextCheck(it->first, now);
      if (!peer.Local) {
        due = std::max(due, guard_.NextNetworkCheck(now));
      }
      if (due > now) {
        wake = wake ? std::min(*wake, due) : due;
      } else if (from == nullptr || peer.Served < from->Served) {
        from = &peer;
        next = peer.Connections.front().lock();
      }
      ++it;
    }
    if (from == nullptr) {
      break;
    }
    if (!from->Local) {
      guard_.TakeNetworkCheck(now);
    }
    from->Served = ++turn_;
    from->Connections.pop_front();
    const std::vector<uint8_t> response = std::move(next->WaitingLogins.front());
    next->WaitingLogins.pop_front();
    if (next->WaitingLogins.empty()) {
      next->LoginQueued = false;
    } else {
      from->Connections.push_back(next);  // its next login waits for its next turn
    }
    // The queue is up to date before the check runs, and the next pass asks the guard again, so a
    // delay the check sets counts at once.
    check_(*next, response);
  }
  if (wake) {
    // Setting the expiry cancels any earlier wait, whose handler then gets an error and does
    // nothing.
    timer_.expires_at(*wake);
    timer_.async_wait([this, alive = alive_](const boost::system::error_code& error) {
      if (!error && *alive) {
        Serve();
      }
    });
  }
}

}  // namespace korvane
