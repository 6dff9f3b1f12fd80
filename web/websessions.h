// The logins of the web board: a session per login, known by a random token that the browser
// holds in a cookie, with a second random token that every change must carry (the page sends
// it in a header, which another site's page cannot). A session ends a fixed time after its
// login, or when the board has not been used for kIdle (an open live stream counts as use),
// or when the table is full and it is the least recently used. Tokens are looked up by their
// hash, so the time of a lookup tells nothing of a stored token. Board thread only; time comes
// in as arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TWebSessions {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  static constexpr std::chrono::minutes kIdle{20};
  static constexpr size_t kMaxSessions = 64;

  struct TSession {
    std::string Token;  // the cookie's value
    std::string Csrf;   // what every change must carry
    int32_t Role = 0;
    std::string Address;  // the peer that logged in, as the records name it
    TTime Created{};
    TTime LastUsed{};
    int Streams = 0;  // live streams open: the page is in use
  };

  explicit TWebSessions(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  // A new session; the least recently used one makes room when the table is full.
  const TSession& Create(int32_t role, std::string address, TTime now);
  // The session of `token`, marked as used at `now`; null when there is none or it has ended
  // (then it is forgotten).
  TSession* Use(std::string_view token, TTime now);
  // Ends the sessions whose time is over and returns their tokens.
  std::vector<std::string> Expire(TTime now);
  void Remove(std::string_view token);
  size_t Size() const { return sessions_.size(); }

  // Whether `offered` is the session's change token.
  static bool CsrfMatches(const TSession& session, std::string_view offered);

 private:
  bool Over(const TSession& session, TTime now) const;
  static std::string Key(std::string_view token);

  std::chrono::seconds lifetime_;
  std::map<std::string, TSession> sessions_;  // by Key(token)
};

}  // namespace korvane
