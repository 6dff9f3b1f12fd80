// The service's answer to a rule tried on its recent traps (dcTryRule): how many traps it
// tried, on how many the rule would fire, the first reason it would not fire on the others
// (counted), and the latest of the traps it would fire on, oldest first, as many as fit in
// one message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist.h"
#include "tryhit.h"

namespace korvane {

enum TryResultCode : int32_t {
  tyDone = 0,
  tyBadRule = 1,      // the rule record could not be read
  tyNoCapture = 2,    // the service keeps no recent traps (TrapCapture=0)
  tyNotTrapRule = 3,  // the rule's condition takes no traps (a watchdog, the service start)
};

class TTryResult : public TPersist {
 public:
  // Hits one answer carries at most; fewer when their texts are long.
  static constexpr size_t kMaxHits = 100;

  TTryResult();

  // Binary: Code, Tried, Fired, Reasons, the count of hits, then every hit's record.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  int32_t Code = tyDone;
  int32_t Tried = 0;  // recent traps the rule was tried on
  int32_t Fired = 0;  // of them, the traps it would fire on (Hits holds the latest)
  // Why it would not fire on the others, by count: "790 sensor name pattern, 3 edge".
  std::string Reasons;
  std::vector<TTryHit> Hits;
};

}  // namespace korvane
