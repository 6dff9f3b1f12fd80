// What a rule needs from the engine that owns it.
#pragma once

#include <string>

namespace korvane {

class TRuleOwner {
 public:
  virtual ~TRuleOwner() = default;

  // Queues one line for the service log. Any thread may call it; the line is written on
  // the engine's thread.
  virtual void PostRuleLog(std::string line) = 0;
};

}  // namespace korvane
