// How many texts the service relays for connections that have not logged in: per peer (a
// PeerKey, so that reconnecting or rotating addresses buys nothing) ten texts and 16 KiB a
// second with a burst of 20 texts or 64 KiB, so any one frame fits; for all peers together
// ten times that. Drops are counted for a log line a second. Service thread only; time
// comes in as arguments.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace korvane {

class TTextBudget {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  static constexpr double kTextsPerSecond = 10;
  static constexpr double kTextBurst = 20;
  static constexpr double kBytesPerSecond = 16384;
  static constexpr double kByteBurst = 65536;
  static constexpr double kAllPeers = 10;  // the global budget, in peers' budgets
  static constexpr size_t kMaxPeers = 4096;

  // Whether a text of `bytes` from `peer` may be relayed now; counts it or its drop.
  bool Allow(const std::string& peer, size_t bytes, TTime now);
  // Texts dropped since the last report, when a report is due (at most one a second); else 0.
  size_t DroppedToReport(TTime now);

 private:
  // Tokens refill at `Rate` a second up to `Burst`.
  struct TBucket {
    double Tokens;
    double Rate;
    double Burst;
    TTime Refilled{};
    void Refill(TTime now);
  };
  struct TPeer {
    TBucket Texts{kTextBurst, kTextsPerSecond, kTextBurst};
    TBucket Bytes{kByteBurst, kBytesPerSecond, kByteBurst};
  };

  TPeer& Peer(const std::string& key);

  std::map<std::string, TPeer> peers_;
  TPeer all_{{kAllPeers * kTextBurst, kAllPeers* kTextsPerSecond, kAllPeers* kTextBurst},
             {kAllPeers * kByteBurst, kAllPeers* kBytesPerSecond, kAllPeers* kByteBurst}};
  size_t dropped_ = 0;
  TTime lastReport_{};
};

}  // namespace korvane
