// Slows down password guessing on the control port without letting one party lock out
// another. The server checks a login as soon as it arrives (one at a time per connection)
// and answers a right password at once; a refused login is answered only when two limits
// allow it:
// - per peer (PeerKey: an address, this machine's loopback, an IPv6 /64, a local user),
//   refused answers follow each other 1 s apart, doubling up to 30 s;
// - for all peers together, at most kRefusalsPerSecond refused answers go out in any second.
// As a connection waits for its answer before its next login is checked, guesses cost the
// same whatever addresses they come from. A peer's count is forgotten kForgetAfter after its
// last refusal; a success does not clear it (an operator must not buy fast guesses at the
// administrator's password). Refusal lines of the log are kept to one a second per peer, the
// rest counted. Service thread only; time comes in as arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace korvane {

class TLoginGuard {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  static constexpr std::chrono::milliseconds kFirstDelay{1000};
  static constexpr std::chrono::milliseconds kLongestDelay{30000};
  static constexpr size_t kRefusalsPerSecond = 10;
  static constexpr std::chrono::milliseconds kForgetAfter{10 * 60 * 1000};
  static constexpr std::chrono::milliseconds kLineInterval{1000};
  // Peers remembered at most; the one heard of longest ago is forgotten first.
  static constexpr size_t kMaxPeers = 4096;

  // A login from `peer` was refused at `now`: the time its answer may go out (not before
  // `now`).
  TTime Refused(const std::string& peer, TTime now);
  // A login from `peer` succeeded: the refusals no line reported yet, then forgotten.
  size_t Succeeded(const std::string& peer);

  // Whether a refusal line for `peer` may be written now. When it may, `unlogged` is set to
  // the refusals that were not written since the last line (then forgotten).
  bool TakeLine(const std::string& peer, TTime now, size_t& unlogged);

  size_t PeerCount() const { return peers_.size(); }

 private:
  struct TPeer {
    int Refusals = 0;
    TTime NextAnswer{};  // the earliest time of this peer's next refused answer
    TTime LastRefusal{};
    size_t Unlogged = 0;
    bool Logged = false;
    TTime LastLine{};
    TTime LastHeard{};
  };

  TPeer& Peer(const std::string& key, TTime now);
  // The first time from `earliest` on at which one more refused answer keeps every second
  // within the budget; it is taken.
  TTime TakeSlot(TTime earliest, TTime now);

  std::map<std::string, TPeer> peers_;
  // Times of refused answers that count against the budget: the last second's and later.
  std::multiset<TTime> answers_;
};

}  // namespace korvane
