// Sessions of the web board: when they end, what keeps them, and whose token is whose.
#include "websessions.h"

#include <gtest/gtest.h>

#include "controlprotocol.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using TTime = TWebSessions::TTime;

// Each case gets a fresh table with a two-hour lifetime and a session logged in at time zero.
TEST(WebSessions, EndAtTheirLifetimeOrWhenIdleUnlessAStreamIsOpen) {
  struct Case {
    const char* Name;
    std::chrono::seconds UsedAfter;  // a request this long after the login (0: none)
    int Streams;
    std::chrono::seconds CheckedAfter;
    bool Alive;
  };
  // Edges in numbers: idle at exactly kIdle ends it. A use at 900s keeps it alive at 1800s, so
  // idle time counts from the last use. A stream keeps it past idleness at 7000s, but not at the
  // 7200s lifetime.
  const Case cases[] = {
      {"fresh", 0s, 0, 60s, true},
      {"idle too long", 0s, 0, TWebSessions::kIdle, false},
      {"used meanwhile", 900s, 0, 1800s, true},
      {"a stream keeps it", 0s, 1, 7000s, true},
      {"the lifetime ends it anyway", 0s, 1, 7200s, false},
  };
  for (const Case& c : cases) {
    TWebSessions sessions(2h);
    const TTime login{};
    const std::string token = sessions.Create(roOperator, "127.0.0.1", login).Token;
    // Use at login time returns the session itself, so Streams is set on the stored entry.
    sessions.Use(token, login)->Streams = c.Streams;
    if (c.UsedAfter > 0s) {
      ASSERT_NE(sessions.Use(token, login + c.UsedAfter), nullptr) << c.Name;
    }
    const auto ended = sessions.Expire(login + c.CheckedAfter);
    // Expire returns the sessions it ended, so empty means this one survived.
    EXPECT_EQ(ended.empty(), c.Alive) << c.Name;
    EXPECT_EQ(sessions.Use(token, login + c.CheckedAfter) != nullptr, c.Alive) << c.Name;
  }
}

TEST(WebSessions, TokensAreTheirOwnAndTheChangeTokenMustMatchWhole) {
  TWebSessions sessions(1h);
  const TTime now{};
  const auto a = sessions.Create(roOperator, "127.0.0.1", now);
  const auto b = sessions.Create(roAdministrator, "127.0.0.2", now);
  EXPECT_NE(a.Token, b.Token);
  EXPECT_NE(a.Token, a.Csrf);
  // 64 characters per token.
  EXPECT_EQ(a.Token.size(), 64u);
  ASSERT_NE(sessions.Use(b.Token, now), nullptr);
  EXPECT_EQ(sessions.Use(b.Token, now)->Role, roAdministrator);
  EXPECT_EQ(sessions.Use(a.Csrf, now), nullptr) << "the change token opens nothing";
  EXPECT_EQ(sessions.Use("", now), nullptr);

  const auto& session = *sessions.Use(a.Token, now);
  EXPECT_TRUE(TWebSessions::CsrfMatches(session, a.Csrf));
  EXPECT_FALSE(TWebSessions::CsrfMatches(session, b.Csrf));
  // Sixty-three of the 64 characters fail, so a prefix never matches.
  EXPECT_FALSE(TWebSessions::CsrfMatches(session, a.Csrf.substr(0, 63)));
  EXPECT_FALSE(TWebSessions::CsrfMatches(session, ""));

  sessions.Remove(a.Token);
  EXPECT_EQ(sessions.Use(a.Token, now), nullptr);
  EXPECT_NE(sessions.Use(b.Token, now), nullptr);
}

TEST(WebSessions, AFullTableDropsTheLeastRecentlyUsed) {
  TWebSessions sessions(1h);
  TTime now{};
  std::vector<std::string> tokens;
  // Created one second apart, so tokens[0] is the oldest and tokens[1] the next.
  for (size_t i = 0; i < TWebSessions::kMaxSessions; ++i) {
    tokens.push_back(sessions.Create(roOperator, "127.0.0.1", now += 1s).Token);
  }
  // Using tokens[0] makes it the most recent, leaving tokens[1] the least recently used.
  ASSERT_NE(sessions.Use(tokens[0], now += 1s), nullptr);  // the oldest, used again
  // One past the limit: the table stays at kMaxSessions by dropping tokens[1].
  sessions.Create(roOperator, "127.0.0.1", now += 1s);
  EXPECT_EQ(sessions.Size(), TWebSessions::kMaxSessions);
  EXPECT_NE(sessions.Use(tokens[0], now), nullptr);
  EXPECT_EQ(sessions.Use(tokens[1], now), nullptr) << "the least recently used goes";
}

}  // namespace
}  // namespace korvane
