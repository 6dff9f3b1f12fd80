// Replays captured trap datagrams: each goes through a trap gate with the receiver's security
// settings, as it went through the receiver, and each device trap the gate lets through
// becomes the event the service would have made of it and goes to a TReplay. SNMPv3 users
// live in net-snmp's process-wide list: one capture replay with users per process, on one
// thread. Nothing is sent: SNMPv3 answers (discovery reports, inform responses) are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "replay.h"
#include "ruledata.h"
#include "trapgate.h"

namespace korvane {

class TCaptureReplay {
 public:
  struct TDatagram {
    double Time = 0.0;     // when it was received, seconds since 1970-01-01 UTC
    uint32_t Address = 0;  // the sender, IPv4 host order
    uint16_t Port = 0;
    std::string_view Bytes;  // the UDP payload
  };

  struct TResult {
    velmarapi::TTrapGate::TOutcome Status = velmarapi::TTrapGate::TOutcome::NotSnmp;
    long Version = -1;  // of a trap: 0 v1, 1 v2c, 3 v3
    velmarapi::TTrapRefusal Refusal = velmarapi::TTrapRefusal::Version;  // when refused
    std::unique_ptr<TRuleData> Event;                                    // when a trap
    TReplay::TOutcome Outcome;
  };

  // `replay` must outlive this object.
  TCaptureReplay(const velmarapi::TTrapSecurity& security, TReplay& replay);
  ~TCaptureReplay();
  TCaptureReplay(const TCaptureReplay&) = delete;
  TCaptureReplay& operator=(const TCaptureReplay&) = delete;

  // One datagram, in time order with the ones before; `listMisses` false leaves out the
  // rules that do not fire.
  TResult Replay(const TDatagram& datagram, bool listMisses = true);

 private:
  TReplay& replay_;
  std::unique_ptr<velmarapi::TTrapGate> gate_;
};

}  // namespace korvane
