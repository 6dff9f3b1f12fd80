// The control-channel side of the trap capture: the capture file for the administrator who
// asks for it (dcCapture), sent as fast as the connection's socket takes it, and rules that a
// logged-in client sends tried on the recent traps (dcTryRule). Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "recenttraps.h"

namespace korvane {

class TControlServer;
class TGlobal;
class TRuleData;
class TTrapCapture;
struct TConnData;

class TCaptureDesk {
 public:
  // Rules are tried on the last this many traps at most: a try holds the engine for a few
  // microseconds a trap.
  static constexpr size_t kTryLimit = 20000;

  // `server` and `global` (the settings in force) must outlive the desk; `capture` is null
  // when the service keeps none. Rules are tried on the last `limit` traps (kTryLimit at most).
  TCaptureDesk(TControlServer& server, const TGlobal& global, std::shared_ptr<TTrapCapture> capture,
               size_t limit);
  ~TCaptureDesk();
  TCaptureDesk(const TCaptureDesk&) = delete;
  TCaptureDesk& operator=(const TCaptureDesk&) = delete;

  // A trap the engine offered to its rules at `unixTime`.
  void Keep(std::unique_ptr<TRuleData> event, double unixTime);
  // dcCapture and dcTryRule from `connection` (answered here); false for any other code.
  bool HandleData(int32_t dataCode, int32_t value, TConnData& connection, const uint8_t* body,
                  size_t length);
  // `connection`'s socket took what was queued: the next pieces of its capture.
  void Continue(TConnData& connection);

  const std::shared_ptr<TTrapCapture>& Capture() const { return capture_; }

 private:
  void SendCapture(TConnData& connection);
  void TryRule(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);

  TControlServer& server_;
  const TGlobal& global_;
  std::shared_ptr<TTrapCapture> capture_;
  size_t tryLimit_;
  TRecentTraps recent_;
};

}  // namespace korvane
