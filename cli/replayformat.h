// How korvanectl's replay words each replayed datagram and the summary at the end: text for
// reading, or one JSON object per line. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "capturereplay.h"

namespace korvane {

struct TReplayedDatagram {
  uint64_t Number = 0;  // of the packet in the capture file
  double Time = 0.0;    // seconds since 1970-01-01 UTC
  uint32_t Address = 0;
  uint16_t Port = 0;
  const TCaptureReplay::TResult* Result = nullptr;
};

struct TReplaySummary {
  uint64_t Packets = 0;
  uint64_t Datagrams = 0;
  uint64_t Traps = 0;
  uint64_t Firings = 0;
  uint64_t Refused = 0;
  uint64_t NotSnmp = 0;
  uint64_t NotDeviceTraps = 0;
  size_t TrapRules = 0;
  size_t OtherRules = 0;
  std::map<std::string, uint64_t> Skipped;  // packets that were no UDP datagram, by reason
  std::string Damage;                       // how the file ends, when it is damaged

  void Count(const TCaptureReplay::TResult& result);
};

// The datagram's lines: where it came from and when, the trap as the service logs it, each
// rule that would fire with what its action would do, and the rules that would not by reason
// (at most `listed` named per reason).
std::string ReplayText(const TReplayedDatagram& datagram, size_t listed);
std::string ReplayJson(const TReplayedDatagram& datagram);

std::string SummaryText(const TReplaySummary& summary);
std::string SummaryJson(const TReplaySummary& summary);

}  // namespace korvane
