/*
 * Stores sessions in a map keyed by a hash of each token, so Create, Use and Remove hash the token
 * before any lookup. Expire reports the plain token kept inside each session. Use and Expire both
 * apply Over, and whichever meets an ended session first drops it.
 */
#include "websessions.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace korvane {
namespace {

// 32 random bytes as 64 hexadecimal digits.
std::string RandomToken() {
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 65> hex{};
  // sodium_bin2hex writes 64 digits plus a terminating null, hence 65 chars; the string keeps only
  // the digits.
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 64);
}

}  // namespace

std::string TWebSessions::Key(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

bool TWebSessions::Over(const TSession& session, TTime now) const {
  // The idle test is skipped while Streams is above zero, so a streaming page ends only by
  // lifetime.
  return now - session.Created >= lifetime_ ||
         (session.Streams == 0 && now - session.LastUsed >= kIdle);
}

const TWebSessions::TSession& TWebSessions::Create(int32_t role, std::string address, TTime now) {
  if (sessions_.size() >= kMaxSessions) {
    // With the table full, the scan is linear over all entries; ties go to the first key in map
    // order.
    const auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.LastUsed < b.second.LastUsed; });
    sessions_.erase(oldest);
  }
  TSession session;
  session.Token = RandomToken();
  session.Csrf = RandomToken();
  session.Role = role;
  session.Address = std::move(address);
  session.Created = now;
  session.LastUsed = now;
  std::string key = Key(session.Token);
  // The returned reference stays valid until that entry is erased.
  return sessions_.insert_or_assign(std::move(key), std::move(session)).first->second;
}

TWebSessions::TSession* TWebSessions::Use(std::string_view token, TTime now) {
  if (token.empty()) {
    return nullptr;
  }
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end()) {
    return nullptr;
  }
  if (Over(found->second, now)) {
    // An ended session is forgotten here rather than waiting for Expire.
    sessions_.erase(found);
    return nullptr;
  }
  found->second.LastUsed = now;
  return &found->second;
}

std::vector<std::string> TWebSessions::Expire(TTime now) {
  std::vector<std::string> ended;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (Over(it->second, now)) {
      ended.push_back(it->second.Token);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

void TWebSessions::Remove(std::string_view token) {
  sessions_.erase(Key(token));
}

bool TWebSessions::CsrfMatches(const TSession& session, std::string_view offered) {
  // Lengths are checked first because sodium_memcmp compares a fixed count of bytes in time
  // independent of their values.
  return offered.size() == session.Csrf.size() &&
         sodium_memcmp(offered.data(), session.Csrf.data(), offered.size()) == 0;
}

}  // namespace korvane
