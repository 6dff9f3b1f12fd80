// What a rule being edited is tried on before it is stored: the traps of the capture's latest
// datagrams, read again as the receiver reads them (v1 and v2c under the settings in force),
// and the SNMPv3 traps of the same time, kept as the engine handled them, since reading
// them again would need net-snmp's SNMPv3 state, which the receiver owns. Only SNMPv3 events
// are kept: keeping every event would cost a busy engine a good deal. Engine thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "trapcapture.h"
#include "tryresult.h"
#include "velmarapi.h"

namespace korvane {

class TRule;
class TRuleData;

class TRecentTraps {
 public:
  explicit TRecentTraps(size_t limit) : limit_(limit) {}
  ~TRecentTraps();
  TRecentTraps(const TRecentTraps&) = delete;
  TRecentTraps& operator=(const TRecentTraps&) = delete;

  // `event` was offered to the rules at `unixTime` (seconds since 1970); kept when it came as
  // SNMPv3, the oldest making room.
  void Keep(std::unique_ptr<TRuleData> event, double unixTime);

  // `rule` (which need not be one of the engine's) replayed, performing nothing, on the traps
  // of `datagrams` (oldest first) and the SNMPv3 traps kept since the first of them, in time
  // order: the traps it would fire on (the latest of them) and why it would not fire on the
  // others.
  TTryResult Try(const TRule& rule, const std::vector<TTrapCapture::TDatagram>& datagrams,
                 const velmarapi::TTrapSecurity& security) const;

 private:
  struct TTrap {
    double Time;
    std::unique_ptr<TRuleData> Event;
  };

  size_t limit_;
  std::deque<TTrap> v3_;
};

}  // namespace korvane
