/*
 * Keeps refusal state per peer key, plus a token budget shared by all network peers. Callers ask
 * NextCheck and NextNetworkCheck when a login may be checked, take a token with TakeNetworkCheck,
 * and report the result with Refused or Succeeded.
 */
#include "loginguard.h"

#include <algorithm>
#include <utility>

namespace korvane {
namespace {

std::chrono::milliseconds DelayAfter(int refusals) {
  // 1 s after the first refusal, doubled after each further one; the shift stays small.
  const int doublings = std::min(refusals - 1, 5);
  return std::min(TLoginGuard::kFirstDelay * (1 << doublings), TLoginGuard::kLongestDelay);
}

}  // namespace

TLoginGuard::TTime TLoginGuard::NextCheck(const std::string& peer, TTime now) const {
  const auto found = peers_.find(peer);
  return found == peers_.end() ? now : std::max(now, found->second.NextCheck);
}

double TLoginGuard::Tokens(TTime now) const {
  // A default refill time means no check was ever taken, so the full burst is there.
  if (refilled_ == TTime{}) {
    return tokens_;
  }
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  // Refills at kChecksPerSecond up to one second's worth, and a time before the last refill adds
  // nothing. Example: 0.5 tokens and 0.05 s later give 1.0.
  return std::min(kChecksPerSecond, tokens_ + std::max(0.0, seconds) * kChecksPerSecond);
}

bool TLoginGuard::TakeNetworkCheck(TTime now) {
  tokens_ = Tokens(now);
  // The refill time moves even when no token is taken, so the part of a token already earned stays
  // in tokens_.
  refilled_ = now;
  if (tokens_ < 1) {
    return false;
  }
  tokens_ -= 1;
  return true;
}

TLoginGuard::TTime TLoginGuard::NextNetworkCheck(TTime now) const {
  const double missing = 1 - Tokens(now);
  if (missing <= 0) {
    return now;
  }
  // Example: 0.3 tokens means 0.7 is missing, so a check is possible 0.07 s from now.
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(missing / kChecksPerSecond));
}

void TLoginGuard::Refused(const std::string& peer, TTime now) {
  TPeer& entry = Peer(peer, now);
  // Ten minutes without a refusal start the count afresh.
  if (entry.Refusals > 0 && now - entry.LastRefusal >= kForgetAfter) {
    entry.Refusals = 0;
  }
  entry.Refusals = std::min(entry.Refusals + 1, 1000);
  entry.LastRefusal = now;
  entry.NextCheck = now + DelayAfter(entry.Refusals);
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
  // Only Refused and TakeLine refresh LastHeard; NextCheck and Succeeded do not.
  found->second.LastHeard = now;
  return found->second;
}

}  // namespace korvane
