#include "loginguard.h"

#include <algorithm>

namespace korvane {

std::chrono::milliseconds TLoginGuard::Delay(const std::string& address) const {
  const auto found = peers_.find(address);
  if (found == peers_.end() || found->second.Refusals == 0) {
    return std::chrono::milliseconds(0);
  }
  // 1 s after the first refusal, doubled after each further one; the shift stays small.
  const int doublings = std::min(found->second.Refusals - 1, 5);
  return std::min(kFirstDelay * (1 << doublings), kLongestDelay);
}

void TLoginGuard::SetPending(const std::string& address, bool pending, TTime now) {
  Peer(address, now).Pending = pending;
}

bool TLoginGuard::Pending(const std::string& address) const {
  const auto found = peers_.find(address);
  return found != peers_.end() && found->second.Pending;
}

void TLoginGuard::Refused(const std::string& address, TTime now) {
  TPeer& peer = Peer(address, now);
  peer.Refusals = std::min(peer.Refusals + 1, 1000);
}

size_t TLoginGuard::Succeeded(const std::string& address) {
  const auto found = peers_.find(address);
  if (found == peers_.end()) {
    return 0;
  }
  const size_t unlogged = found->second.Unlogged;
  if (found->second.Pending) {
    found->second.Refusals = 0;  // the waiting answer still needs the entry
    found->second.Unlogged = 0;
  } else {
    peers_.erase(found);
  }
  return unlogged;
}

void TLoginGuard::Dropped(const std::string& address, TTime now) {
  ++Peer(address, now).Unlogged;
}

bool TLoginGuard::TakeLine(const std::string& address, TTime now, size_t& unlogged) {
  TPeer& peer = Peer(address, now);
  if (peer.Logged && now - peer.LastLine < kLineInterval) {
    ++peer.Unlogged;
    return false;
  }
  peer.Logged = true;
  peer.LastLine = now;
  unlogged = peer.Unlogged;
  peer.Unlogged = 0;
  return true;
}

TLoginGuard::TPeer& TLoginGuard::Peer(const std::string& address, TTime now) {
  auto found = peers_.find(address);
  if (found == peers_.end()) {
    if (peers_.size() >= kMaxPeers) {
      // Forgetting an address only forgets its delay; a waiting answer is never lost, as
      // its timer holds what it needs.
      const auto oldest = std::min_element(
          peers_.begin(), peers_.end(),
          [](const auto& a, const auto& b) { return a.second.LastHeard < b.second.LastHeard; });
      peers_.erase(oldest);
    }
    found = peers_.emplace(address, TPeer{}).first;
  }
  found->second.LastHeard = now;
  return found->second;
}

}  // namespace korvane
