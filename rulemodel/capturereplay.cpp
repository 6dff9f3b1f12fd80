/*
 * Replays a captured trap datagram through the same admission gate as live traffic and, when it
 * yields a device event, through the rule replay. The gate gets a callback that does nothing, plus
 * the capture's security settings.
 */
#include "capturereplay.h"

#include <arpa/inet.h>

#include "ruledata.h"
#include "trapevent.h"

namespace korvane {

TCaptureReplay::TCaptureReplay(const velmarapi::TTrapSecurity& security, TReplay& replay)
    : replay_(replay),
      gate_(std::make_unique<velmarapi::TTrapGate>(
          [](const uint8_t*, size_t, const sockaddr_in&) {})) {
  gate_->Configure(security);
}

TCaptureReplay::~TCaptureReplay() = default;

TCaptureReplay::TResult TCaptureReplay::Replay(const TDatagram& datagram, bool listMisses) {
  TResult result;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Address and Port are stored in host order; htonl and htons convert them to the network order
  // that sockaddr_in needs.
  from.sin_addr.s_addr = htonl(datagram.Address);
  from.sin_port = htons(datagram.Port);
  velmarapi::TDecodedTrap trap;
  result.Status = gate_->Admit(reinterpret_cast<const uint8_t*>(datagram.Bytes.data()),
                               datagram.Bytes.size(), from, trap, result.Refusal);
  if (result.Status != velmarapi::TTrapGate::TOutcome::Trap) {
    return result;
  }
  result.Version = trap.Version;
  result.Event = TrapEvent(trap);
  // A trap the gate admits but from which TrapEvent makes no event is reported as NotDeviceTrap.
  if (result.Event == nullptr) {
    result.Status = velmarapi::TTrapGate::TOutcome::NotDeviceTrap;
    return result;
  }
  result.Outcome = listMisses ? replay_.Offer(*result.Event, datagram.Time)
                              : replay_.Fired(*result.Event, datagram.Time);
  return result;
}

}  // namespace korvane
