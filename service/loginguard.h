// Slows down password guessing on the control port without letting one party lock out
// another. Logins wait for their check, and every answer goes out when its login is checked,
// whether right or wrong: so how soon an answer comes tells a guesser nothing, and a guess
// costs its wait however it is sent (a new connection per guess, many at once). Two limits
// decide when a login may be checked:
// - per peer (PeerKey: an address, this machine's loopback, an IPv6 /64, a local user):
//   at once, and after each refusal 1 s later, doubling up to 30 s;
// - for all peers on the network together, at most kChecksPerSecond (a burst of as many),
//   so that rotating addresses buys nothing. Local users, who are known by name and cannot
//   be made up, are not counted there: a flood from the network never holds them up.
// A peer's count is forgotten kForgetAfter after its last refusal; a success does not clear
// it (an operator must not buy fast guesses at the administrator's password). Refusal lines
// of the log are kept to one a second per peer, the rest counted. Service thread only; time
// comes in as arguments.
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
  static constexpr double kChecksPerSecond = 10;
  static constexpr std::chrono::milliseconds kForgetAfter{10 * 60 * 1000};
  static constexpr std::chrono::milliseconds kLineInterval{1000};
  // Peers remembered at most; the one heard of longest ago is forgotten first.
  static constexpr size_t kMaxPeers = 4096;

  // The earliest time a login of `peer` may be checked (`now` when at once).
  TTime NextCheck(const std::string& peer, TTime now) const;
  // Takes one check of a network peer from the budget for all of them; false, and nothing
  // taken, when it is spent.
  bool TakeNetworkCheck(TTime now);
  // When the budget for network peers has a check again (`now` when it has one).
  TTime NextNetworkCheck(TTime now) const;

  // A login of `peer` was refused at `now`: its next check waits.
  void Refused(const std::string& peer, TTime now);
  // A login of `peer` succeeded: the refusals no line reported yet, then forgotten.
  size_t Succeeded(const std::string& peer);

  // Whether a refusal line for `peer` may be written now. When it may, `unlogged` is set to
  // the refusals that were not written since the last line (then forgotten).
  bool TakeLine(const std::string& peer, TTime now, size_t& unlogged);

  size_t PeerCount() const { return peers_.size(); }

 private:
  struct TPeer {
    int Refusals = 0;
    TTime NextCheck{};
    TTime LastRefusal{};
    size_t Unlogged = 0;
    bool Logged = false;
    TTime LastLine{};
    TTime LastHeard{};
  };

  TPeer& Peer(const std::string& key, TTime now);
  // The network budget refilled up to `now`.
  double Tokens(TTime now) const;

  std::map<std::string, TPeer> peers_;
  double tokens_ = kChecksPerSecond;  // a burst of one second's checks
  TTime refilled_{};
};

}  // namespace korvane
