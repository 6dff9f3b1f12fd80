// A rule owner for tests without an engine: it records what rules log, post and send.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "global.h"
#include "ruleowner.h"
#include "threadentry.h"

namespace korvane::testing {

// Each TRuleOwner hook either appends to a public vector or returns a public field. A test sets
// the fields first and inspects the vectors afterwards.
class FakeRuleOwner : public TRuleOwner {
 public:
  struct Sent {
    int32_t dataCode;
    int32_t value;
    std::vector<uint8_t> body;
  };
  struct Posted {
    uint32_t message;
    intptr_t wParam;
    intptr_t lParam;
  };

  void PostRuleLog(std::string line) override { lines.push_back(std::move(line)); }
  void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    posted.push_back({message, wParam, lParam});
  }
  std::shared_ptr<TMessagePoster> Poster() override { return poster; }
  void SendToAll(int32_t dataCode, int32_t value, const uint8_t* body, size_t length) override {
    // The body is copied, so it stays readable after the caller's buffer is gone.
    sent.push_back({dataCode, value, std::vector<uint8_t>(body, body + length)});
  }
  double Now() const override { return now; }
  const TGlobal& Global() const override { return global; }
  int32_t RefPingState() const override { return refPingState; }
  const std::string& ServiceFolder() const override { return serviceFolder; }
  TThreadEntry& ThreadEntry(int threadId) override {
    // at() throws std::out_of_range for an id outside the table instead of reading past it.
    return threads.at(static_cast<size_t>(threadId));
  }
  TSmsWays* SmsWays() override { return smsWays; }
  int ActionRunLimit() const override { return actionRunLimit; }

  std::vector<std::string> lines;
  // The poster calls this object's PostMessage, so messages posted through it land in posted as
  // well. The lambda captures this, so the poster must not be used once this owner is gone.
  std::shared_ptr<TMessagePoster> poster = std::make_shared<TMessagePoster>(
      [this](uint32_t m, intptr_t w, intptr_t l) { PostMessage(m, w, l); });
  std::vector<Posted> posted;
  std::vector<Sent> sent;
  double now = 45000.5;
  TGlobal global;
  int32_t refPingState = 1;
  std::string serviceFolder = "/opt/korvane";
  std::array<TThreadEntry, kThreadTableSize> threads{};
  TSmsWays* smsWays = nullptr;  // not owned
  int actionRunLimit = kDefaultRunLimit;
};

}  // namespace korvane::testing
