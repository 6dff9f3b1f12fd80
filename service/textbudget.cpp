/*
 * Limits texts from peers that have not logged in with token buckets. Each peer has a text bucket
 * and a byte bucket, and all_ holds ten times those rates and bursts. Allow refills both of a
 * peer's buckets and both of all_'s, and charges all four only when every one has room. Peers are
 * kept in a map capped at kMaxPeers, evicting the least recently refilled peer. Drops are counted
 * for DroppedToReport.
 */
#include "textbudget.h"

#include <algorithm>
#include <utility>

namespace korvane {

void TTextBudget::TBucket::Refill(TTime now) {
  // A bucket that was never refilled only gets its time stamped, keeping its starting tokens. A
  // `now` earlier than the last refill adds nothing.
  if (Refilled != TTime{}) {
    const double seconds = std::chrono::duration<double>(now - Refilled).count();
    Tokens = std::min(Burst, Tokens + std::max(0.0, seconds) * Rate);
  }
  Refilled = now;
}

bool TTextBudget::Allow(const std::string& peer, size_t bytes, TTime now) {
  TPeer& own = Peer(peer);
  const auto size = static_cast<double>(bytes);
  for (TPeer* budget : {&own, &all_}) {
    budget->Texts.Refill(now);
    budget->Bytes.Refill(now);
    // Nothing is charged until both budgets pass, so a text the global budget refuses costs the
    // peer nothing. A text over 65536 bytes never fits a peer's byte burst.
    if (budget->Texts.Tokens < 1 || budget->Bytes.Tokens < size) {
      ++dropped_;
      return false;
    }
  }
  for (TPeer* budget : {&own, &all_}) {
    budget->Texts.Tokens -= 1;
    budget->Bytes.Tokens -= size;
  }
  return true;
}

size_t TTextBudget::DroppedToReport(TTime now) {
  // The first drop is reported at once; after that, at most once a second.
  if (dropped_ == 0 || (lastReport_ != TTime{} && now - lastReport_ < std::chrono::seconds(1))) {
    return 0;
  }
  lastReport_ = now;
  return std::exchange(dropped_, 0);
}

TTextBudget::TPeer& TTextBudget::Peer(const std::string& key) {
  auto found = peers_.find(key);
  if (found != peers_.end()) {
    return found->second;
  }
  if (peers_.size() >= kMaxPeers) {
    // Forget the peer whose budget has refilled longest: it is the fullest anyway.
    const auto fullest =
        std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
          // The peer refilled least recently has had the longest to refill, so forgetting it loses
          // the least.
          return a.second.Texts.Refilled < b.second.Texts.Refilled;
        });
    peers_.erase(fullest);
  }
  return peers_.emplace(key, TPeer{}).first->second;
}

}  // namespace korvane
