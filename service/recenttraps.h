// The traps the engine handled lately, kept so that a rule being edited can be tried on them
// before it is stored: the same traps the capture holds, as the receiver decoded and let them
// through (SNMPv3 ones decrypted once, when they came). Engine thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "tryresult.h"

namespace korvane {

class TRule;
class TRuleData;

class TRecentTraps {
 public:
  explicit TRecentTraps(size_t limit) : limit_(limit) {}
  ~TRecentTraps();
  TRecentTraps(const TRecentTraps&) = delete;
  TRecentTraps& operator=(const TRecentTraps&) = delete;

  // `event` was offered to the rules at `unixTime` (seconds since 1970); the oldest makes room.
  void Keep(std::unique_ptr<TRuleData> event, double unixTime);
  size_t Size() const { return traps_.size(); }

  // `rule` (which need not be one of the engine's) replayed on the kept traps in the order they
  // came, performing nothing: the traps it would fire on (the latest of them) and why it would
  // not fire on the others.
  TTryResult Try(const TRule& rule) const;

 private:
  struct TTrap {
    double Time;
    std::unique_ptr<TRuleData> Event;
  };

  size_t limit_;
  std::deque<TTrap> traps_;
};

}  // namespace korvane
