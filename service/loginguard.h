// Slows down password guessing on the control port. Per peer address it counts refused
// logins: the answer to the next login waits 1 s, doubling up to 30 s, until a login
// succeeds; while such an answer waits, further logins from that address are dropped. It
// also keeps the refusal lines of the log to one per second per address, counting the rest.
// Service thread only; time comes in as arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace korvane {

class TLoginGuard {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  static constexpr std::chrono::milliseconds kFirstDelay{1000};
  static constexpr std::chrono::milliseconds kLongestDelay{30000};
  static constexpr std::chrono::milliseconds kLineInterval{1000};
  // Addresses remembered at most; the one heard of longest ago is forgotten first.
  static constexpr size_t kMaxPeers = 4096;

  // How long the answer to a login from `address` must wait: zero after no refusal.
  std::chrono::milliseconds Delay(const std::string& address) const;

  // A delayed answer for `address` is scheduled, or was given.
  void SetPending(const std::string& address, bool pending, TTime now);
  bool Pending(const std::string& address) const;

  void Refused(const std::string& address, TTime now);
  // Clears the delay; returns the refusals and drops that no line reported yet.
  size_t Succeeded(const std::string& address);
  // A login arrived while an answer was pending and was dropped unanswered.
  void Dropped(const std::string& address, TTime now);

  // Whether a refusal line for `address` may be written now. When it may, `unlogged` is set
  // to the refusals and drops that were not written since the last line (then forgotten).
  bool TakeLine(const std::string& address, TTime now, size_t& unlogged);

  size_t PeerCount() const { return peers_.size(); }

 private:
  struct TPeer {
    int Refusals = 0;
    bool Pending = false;
    size_t Unlogged = 0;
    bool Logged = false;
    TTime LastLine{};
    TTime LastHeard{};
  };

  TPeer& Peer(const std::string& address, TTime now);

  std::map<std::string, TPeer> peers_;
};

}  // namespace korvane
