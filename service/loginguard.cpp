#include "loginguard.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korvane {
namespace {

constexpr std::chrono::seconds kWindow{1};

std::chrono::milliseconds DelayAfter(int refusals) {
  // 1 s after the first refusal, doubled after each further one; the shift stays small.
  const int doublings = std::min(refusals - 1, 5);
  return std::min(TLoginGuard::kFirstDelay * (1 << doublings), TLoginGuard::kLongestDelay);
}

}  // namespace

TLoginGuard::TTime TLoginGuard::Refused(const std::string& peer, TTime now) {
  TPeer& entry = Peer(peer, now);
  if (entry.Refusals > 0 && now - entry.LastRefusal >= kForgetAfter) {
    entry.Refusals = 0;
  }
  entry.Refusals = std::min(entry.Refusals + 1, 1000);
  entry.LastRefusal = now;
  const TTime at = TakeSlot(std::max(now, entry.NextAnswer), now);
  entry.NextAnswer = at + DelayAfter(entry.Refusals);
  return at;
}

TLoginGuard::TTime TLoginGuard::TakeSlot(TTime earliest, TTime now) {
  answers_.erase(answers_.begin(), answers_.upper_bound(now - kWindow));
  TTime at = earliest;
  for (;;) {
    // The answers that would share a window (at - 1 s, at] with this one.
    const auto first = answers_.upper_bound(at - kWindow);
    const auto last = answers_.upper_bound(at);
    if (static_cast<size_t>(std::distance(first, last)) < kRefusalsPerSecond) {
      break;
    }
    at = *first + kWindow;  // the earliest of them no longer counts then
  }
  answers_.insert(at);
  return at;
}

size_t TLoginGuard::Succeeded(const std::string& peer) {
  const auto found = peers_.find(peer);
  return found != peers_.end() ? std::exchange(found->second.Unlogged, 0) : 0;
}

bool TLoginGuard::TakeLine(const std::string& peer, TTime now, size_t& unlogged) {
  TPeer& entry = Peer(peer, now);
  if (entry.Logged && now - entry.LastLine < kLineInterval) {
    ++entry.Unlogged;
    return false;
  }
  entry.Logged = true;
  entry.LastLine = now;
  unlogged = std::exchange(entry.Unlogged, 0);
  return true;
}

TLoginGuard::TPeer& TLoginGuard::Peer(const std::string& key, TTime now) {
  auto found = peers_.find(key);
  if (found == peers_.end()) {
    if (peers_.size() >= kMaxPeers) {
      // Forgetting a peer forgets its delay only: the budget for all peers still holds.
      const auto oldest = std::min_element(
          peers_.begin(), peers_.end(),
          [](const auto& a, const auto& b) { return a.second.LastHeard < b.second.LastHeard; });
      peers_.erase(oldest);
    }
    found = peers_.emplace(key, TPeer{}).first;
  }
  found->second.LastHeard = now;
  return found->second;
}

}  // namespace korvane
