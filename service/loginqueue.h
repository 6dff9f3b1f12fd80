// Logins waiting for their check, per peer (PeerKey). A login is checked when the login
// guard lets its peer be checked; peers that may be checked take turns, the one served
// longest ago first, and within a peer its connections take turns. A connection's logins
// are checked in the order it sent them. Several queues may share one guard (the control
// channel's and the web board's): then a peer's delay and the budget for all network peers
// hold for all of them together. Service thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace korvane {

class TLoginGuard;
class TLoginWaiter;

class TLoginQueue {
 public:
  // Checks one login of a connection and answers it.
  using TCheck =
      std::function<void(TLoginWaiter& connection, const std::vector<uint8_t>& response)>;

  // `guard` must outlive the queue.
  TLoginQueue(boost::asio::io_context& io, TLoginGuard& guard, TCheck check);
  ~TLoginQueue();
  TLoginQueue(const TLoginQueue&) = delete;
  TLoginQueue& operator=(const TLoginQueue&) = delete;

  // Queues the login `response` of `connection` and checks every login that may be checked
  // now; the rest follow on a timer. Closed connections drop out.
  void Add(const std::shared_ptr<TLoginWaiter>& connection, std::vector<uint8_t> response);

 private:
  struct TPeer {
    bool Local = false;   // a local user: not counted in the budget for network peers
    uint64_t Served = 0;  // when it was last served, in turns
    std::deque<std::weak_ptr<TLoginWaiter>> Connections;
  };

  void Serve();

  boost::asio::steady_timer timer_;
  TLoginGuard& guard_;
  TCheck check_;
  std::map<std::string, TPeer> peers_;
  uint64_t turn_ = 0;
  // The timer's handler checks this before touching the queue.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvane
